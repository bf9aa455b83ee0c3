// The online updater against HTTPS servers on 127.0.0.1 with a certificate and an Ed25519
// key pair the test makes.
#include <glib.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "ShellTestSupport.h"
#include "WebTestServer.h"
#include "shell/AboutDlg.h"
#include "shell/Updater.h"
#include "ui/DlgItems.h"
#include "ui/Launcher.h"
#include "win/Registry.h"

namespace updatertest {

using shelltest::TempFolder;

// Where the updater keeps its record of a downloaded package. UpdaterWorld deletes the key at both
// ends of its life, so no case sees the record of another.
constexpr const wchar_t* RecordKey = L"Software\\Brennomar\\bmupdate\\Pellimo";

std::string Md5Hex(const std::string& data)
{
    // GLib returns lower-case hex in a string the caller must free, so it is copied before g_free.
    gchar* text =
        g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(data.data()), data.size());
    std::string hex(text);
    g_free(text);
    return hex;
}

// A file that is missing or cannot be opened gives an empty string and no error, so a check on the
// content also covers its existence.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& data)
{
    // Replaces any earlier content. The temporary stream is closed at the end of the statement, so
    // the bytes are on disk when the function returns.
    std::ofstream(path, std::ios::binary) << data;
}

struct Record {
    // Tells a missing key from a key whose values are empty.
    bool present = false;
    std::wstring version, md5, setup;
    DWORD time = 0;
};

// Reads the registry directly and not through the updater, so the checks do not depend on the code
// under test.
Record ReadRecord()
{
    Record r;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, RecordKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return r;
    r.present = true;
    auto text = [&](const wchar_t* name) {
        // Zeroed in advance: a value that is missing leaves the buffer alone and reads as an empty
        // string.
        wchar_t buffer[512] = {};
        DWORD size = sizeof buffer, type = 0;
        RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        return std::wstring(buffer);
    };
    r.version = text(L"version");
    r.md5 = text(L"md5");
    r.setup = text(L"setup");
    DWORD size = sizeof r.time, type = 0;
    RegQueryValueEx(key, L"time", nullptr, &type, reinterpret_cast<BYTE*>(&r.time), &size);
    RegCloseKey(key);
    return r;
}

// Plants the record that an earlier start of the program would have left. The time is given by the
// caller, so a case can make it as old as it likes.
void WriteRecord(const std::wstring& version, const std::string& md5, const std::wstring& setup, DWORD time)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, RecordKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Widening byte by byte is enough, since a digest in hex is plain ASCII.
    const std::wstring md5w(md5.begin(), md5.end());
    for (auto [name, value] : {std::pair{L"version", version}, std::pair{L"md5", md5w}, std::pair{L"setup", setup}})
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegSetValueEx(key, L"time", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&time), sizeof time);
    RegCloseKey(key);
}

// Seconds in 32 bits, the same form in which the record stores its time.
DWORD Now() { return static_cast<DWORD>(std::time(nullptr)); }

// Two servers (HTTPS and plain HTTP), a key pair, a cache and documents folder of the test's
// own, and the files the HTTPS server offers under /upd/.
class UpdaterWorld {
public:
    UpdaterWorld()
        : tls(true, root.path / "ca.pem", [this](const webtest::Request& r) { return Answer(r); }),
          plain(false, {}, [](const webtest::Request&) {
              // Answers whatever it is asked, so a plain HTTP request that should not have been
              // made would succeed and appear in its list of requests.
              return webtest::Response{200, "plain", {}};
          })
    {
        // sodium_init returns 1 when the library was set up by an earlier world, so only a
        // negative value is a failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(publicKey, secretKey);
        // The second pair makes signatures that are well formed but do not belong to the
        // configured key.
        crypto_sign_keypair(otherPublic, otherSecret);
        // Sends the updater's cache and log into the temporary folder. The variables hold for the
        // whole process, so the destructor removes them again.
        setenv("XDG_CACHE_HOME", (root.path / "cache").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (root.path / "docs").c_str(), 1);
        std::filesystem::create_directories(root.path / "docs" / "Pellimo");
        WriteFile(LogPath(), "");
        RegDeleteTree(HKEY_CURRENT_USER, RecordKey);
        keyText = KeyText(publicKey);
    }
    ~UpdaterWorld()
    {
        // The updater's thread must have ended before the record, the variables and the folder it
        // works with disappear. The configuration is global too, and must not go on pointing at
        // this world's certificate.
        bmupdate_stop();
        bmupdate_configure(L"", L"");
        RegDeleteTree(HKEY_CURRENT_USER, RecordKey);
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_DOCUMENTS_DIR");
    }

    static std::wstring KeyText(const unsigned char* key)
    {
        // 32 key bytes become 44 characters with padding, and the length given by the macro also
        // counts the terminator.
        char text[sodium_base64_ENCODED_LEN(crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(text, sizeof text, key, crypto_sign_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL);
        return std::wstring(text, text + std::strlen(text));
    }
    // Gives the 64 raw bytes of a detached Ed25519 signature over exactly these bytes, as they are
    // served in a .sig file.
    std::string Sign(const std::string& data, bool withOtherKey = false) const
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             withOtherKey ? otherSecret : secretKey);
        return std::string(reinterpret_cast<char*>(signature), sizeof signature);
    }
    // A file with its signature beside it.
    void Offer(const std::string& name, const std::string& data)
    {
        // Cases that need a bad signature call this first and then overwrite or erase the .sig
        // entry.
        files["/upd/" + name] = data;
        files["/upd/" + name + ".sig"] = Sign(data);
    }
    // The port is known only once the server runs, so the address is put together on each call.
    std::wstring Address(const std::string& name = "manifest.xml") const
    {
        const std::string text = "https://127.0.0.1:" + std::to_string(tls.Port()) + "/upd/" + name;
        return std::wstring(text.begin(), text.end());
    }
    // The folder the updater is expected to make for itself. Cases that plant a package there have
    // to create it first.
    std::filesystem::path Cache() const { return root.path / "cache" / "bmupdate" / "Pellimo"; }
    std::filesystem::path LogPath() const { return root.path / "docs" / "Pellimo" / "bmupdate.log"; }

    // One start of the program as far as the updater goes: configure, log, update, and the
    // thread's end at shutdown. Returns the log's text.
    std::string Start(const std::wstring& address, const std::wstring& key)
    {
        // Forgets earlier requests, so that Asked and Requests speak of this start alone; one case
        // starts twice.
        tls.ClearRequests();
        // The key and the certificate must be set before bmupdate_update starts the work that uses
        // them.
        bmupdate_configure(key, (root.path / "ca.pem").wstring());
        bmupdate_init_log();
        bmupdate_update(address);
        // Waits for the work to finish before the thread is stopped. Stopping at once could cut a
        // download short and leave the log incomplete.
        bmupdate_wait();
        bmupdate_stop();
        return ReadFile(LogPath());
    }
    std::string Start() { return Start(Address(), keyText); }

    // The order of the members matters: the folder, the files and the switches stand before the
    // servers, whose constructor and handler use them. Destruction runs the other way, so the
    // servers go first.
    TempFolder root;
    std::map<std::string, std::string> files;
    // When false, a request for part of a file is answered with the whole file.
    bool honourRange = true;
    std::string redirectTo; // answers the manifest with a redirect there when set
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES], otherSecret[crypto_sign_SECRETKEYBYTES];
    std::wstring keyText;
    webtest::WebServer tls;
    webtest::WebServer plain;

private:
    webtest::Response Answer(const webtest::Request& r)
    {
        // Redirects the manifest alone; its signature and the packages are still answered from the
        // files.
        if (!redirectTo.empty() && r.path == "/upd/manifest.xml") return {302, "", {"Location: " + redirectTo}};
        const auto found = files.find(r.path);
        // A file that was erased or never offered is a 404, which is how the cases without a
        // signature come about.
        if (found == files.end()) return {404, "missing", {}};
        return webtest::FileAnswer(found->second, r, honourRange);
    }
};

// Nothing is escaped: children go in as markup, and a setup text such as &s; reaches the parser as
// an entity reference.
std::string Manifest(const std::string& version, const std::string& md5, const std::string& setup,
                     const std::string& children = "")
{
    return "<?xml version=\"1.0\"?>\n<version ver=\"" + version + "\" md5=\"" + md5 + "\" setup=\"" + setup + "\">" +
           children + "</version>\n";
}

// Newer than 3.7.13814.20190120, the version the program runs as in these tests.
const std::string NewVersion = "3.8.0.1";
// The first term alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so a piece
// lost or joined at the wrong place changes the content. Byte 0 is 0, and byte 256 is 1792 + 1,
// which keeps the low byte 1.
const std::string SetupBytes = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}();

// Finds a message by the number the log prints in brackets. The brackets keep the search exact: 78
// is looked for as "(78): " and is not found in "(478): ".
bool Has(const std::string& log, int line) { return log.find("(" + std::to_string(line) + "): ") != std::string::npos; }

// Every file below the folder, relative.
std::vector<std::string> FilesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    // With an error code a missing folder is simply an empty range and no exception, so "no files"
    // also holds when the cache was never made.
    std::error_code ec;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) names.push_back(std::filesystem::relative(entry.path(), folder).string());
    // The order of a directory walk is not defined; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// One scenario: arrange runs before the updater starts, and check runs afterwards with the log of
// that start. The world is still alive in check, so a case can go on from there.
struct UpdaterCase {
    std::string name;
    // Sets up the servers and what an earlier start left; returns the address to start with
    // (empty: the manifest's).
    std::function<std::wstring(UpdaterWorld&)> arrange;
    std::function<void(UpdaterWorld&, const std::string& log)> check;
    // An empty key is a scenario of its own, so the default needs a marker that differs from it.
    std::wstring key = L"<world>"; // the configured key; "<world>" is the world's own
};

std::vector<UpdaterCase> Cases()
{
    std::vector<UpdaterCase> cases;
    // The cases run after this function has returned, so their lambdas capture the digest by
    // value.
    const std::string md5 = Md5Hex(SetupBytes);
    cases.push_back({"manifest version equal to the running one",
                     [=](UpdaterWorld& w) {
                         w.Offer("manifest.xml", Manifest("3.7.13814.20190120", md5, "whole.bin"));
                         // The package is on offer and matches its digest, so if it is not
                         // requested, the version was the reason.
                         w.Offer("whole.bin", SetupBytes);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 474)) << log;
                         EXPECT_FALSE(w.tls.Asked("/upd/whole.bin"));
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    cases.push_back(
        {"two matching patch children: the last one",
         [=](UpdaterWorld& w) {
             // Both 3.7 patterns fit the running version, and the later one wins. The 3.6 patch
             // stands last of all but does not fit, so the rule is the last match and not the last
             // child.
             const std::string children = "<patch ver=\"3.7.*\" md5=\"" + md5 + "\" setup=\"first.bin\"/>" +
                                          "<patch ver=\"3.7.13814.*\" md5=\"" + md5 + "\" setup=\"last.bin\"/>" +
                                          "<patch ver=\"3.6.*\" md5=\"" + md5 + "\" setup=\"other.bin\"/>";
             w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin", children));
             // The four files have the same content, so digest and signature fit each of them.
             // Only the requested names show which one was chosen.
             for (const char* name : {"whole.bin", "first.bin", "last.bin", "other.bin"}) w.Offer(name, SetupBytes);
             return std::wstring();
         },
         [](UpdaterWorld& w, const std::string& log) {
             EXPECT_TRUE(Has(log, 550)) << log;
             EXPECT_TRUE(Has(log, 324)) << log;
             EXPECT_TRUE(w.tls.Asked("/upd/last.bin"));
             for (const char* other : {"/upd/whole.bin", "/upd/first.bin", "/upd/other.bin"})
                 EXPECT_FALSE(w.tls.Asked(other)) << other;
             const Record r = ReadRecord();
             // The record takes the version of the manifest, not the pattern of the patch that was
             // chosen.
             EXPECT_EQ(r.version, L"3.8.0.1");
             EXPECT_EQ(r.setup, L"last.bin");
             // The subtraction is unsigned: a time in the future would wrap to a huge number and
             // fail, so this bounds the time from both sides.
             EXPECT_LE(Now() - r.time, 60u);
             // Compared inside EXPECT_TRUE, so a failure does not print 100000 bytes twice.
             EXPECT_TRUE(ReadFile(w.Cache() / "last.bin") == SetupBytes);
             // Kept only for its owner, and never made a program.
             EXPECT_EQ(std::filesystem::status(w.Cache()).permissions() & std::filesystem::perms::all,
                       std::filesystem::perms::owner_all);
             EXPECT_EQ(std::filesystem::status(w.Cache() / "last.bin").permissions() & std::filesystem::perms::all,
                       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
             EXPECT_FALSE(bmupdate_ready()); // offered from the next start on

             // The next start: the server still names that version.
             const std::string next = w.Start();
             EXPECT_TRUE(Has(next, 620)) << next;
             EXPECT_TRUE(Has(next, 528)) << next;
             EXPECT_TRUE(bmupdate_ready());
             EXPECT_EQ(bmupdate_ready_version(), L"3.8.0.1");
             std::vector<ui::LaunchRequest> launched;
             // The handler takes the place of a real launch and reports success. The old handler
             // is put back below, because this one refers to a local vector.
             auto previous = ui::SetLaunchHandler([&](const ui::LaunchRequest& r) {
                 launched.push_back(r);
                 return true;
             });
             {
                 // The About box offers it; its button opens it.
                 CAboutDlg about(nullptr, AboutBoxTexts{});
                 wxWindow* upgrade = GetDlgItem(&about, CAboutDlg::IDC_UPGRADE);
                 ASSERT_TRUE(upgrade && upgrade->IsShown());
                 wxCommandEvent click(wxEVT_BUTTON, CAboutDlg::IDC_UPGRADE);
                 click.SetEventObject(upgrade);
                 upgrade->GetEventHandler()->ProcessEvent(click);
             }
             ui::SetLaunchHandler(previous);
             ASSERT_EQ(launched.size(), 1u);
             // The package is handed to the desktop to open and is not itself run as a program.
             EXPECT_EQ(launched[0].program, L"xdg-open");
             EXPECT_EQ(launched[0].arguments, std::vector<std::wstring>{(w.Cache() / "last.bin").wstring()});
             // Opening the package uses up the record, so the same version is not offered a second
             // time from it.
             EXPECT_FALSE(ReadRecord().present);
         }});
    cases.push_back({"record 57 hours old",
                     [=](UpdaterWorld& w) {
                         std::filesystem::create_directories(w.Cache());
                         WriteFile(w.Cache() / "old.bin", SetupBytes);
                         WriteFile(w.Cache() / "old.bin.sig", w.Sign(SetupBytes));
                         // The file, its signature and its digest are all in order, so the age of
                         // 57 hours is the only thing against this record. Other cases use one of
                         // an hour, which is accepted.
                         WriteRecord(L"3.8.0.1", md5, L"old.bin", Now() - 57 * 3600);
                         // The server names the running version, so no new download can write a
                         // record that would hide the removal of the old one.
                         w.Offer("manifest.xml", Manifest("3.7.13814.20190120", md5, "old.bin"));
                         return std::wstring();
                     },
                     [](UpdaterWorld&, const std::string& log) {
                         EXPECT_TRUE(Has(log, 607)) << log;
                         EXPECT_FALSE(Has(log, 620)) << log;
                         EXPECT_FALSE(bmupdate_ready());
                         EXPECT_TRUE(bmupdate_ready_version().empty());
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    // The same interrupted download against two kinds of server. One sends the missing rest, the
    // other the whole file again, and the result on disk must be the same.
    for (bool honour : {true, false})
        cases.push_back({honour ? "partial file, server honours Range" : "partial file, server ignores Range",
                         [=](UpdaterWorld& w) {
                             w.honourRange = honour;
                             std::filesystem::create_directories(w.Cache());
                             // The first part, and (ignored case) a damaged tail a whole answer replaces.
                             WriteFile(w.Cache() / "whole.bin",
                                       SetupBytes.substr(0, 40000) + (honour ? "" : std::string(100, 'x')));
                             w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin"));
                             w.Offer("whole.bin", SetupBytes);
                             return std::wstring();
                         },
                         [=](UpdaterWorld& w, const std::string& log) {
                             EXPECT_TRUE(Has(log, 545)) << log;
                             EXPECT_TRUE(Has(log, 324)) << log;
                             bool ranged = false;
                             // The updater asks from the length of the file it already has: 40000
                             // bytes in the first case, and 40100 with the damaged tail in the
                             // second. The log lines and the finished file alone would not show
                             // whether a range was requested.
                             for (const webtest::Request& r : w.tls.Requests())
                                 if (r.path == "/upd/whole.bin")
                                     ranged = r.range == (honour ? "bytes=40000-" : "bytes=40100-");
                             EXPECT_TRUE(ranged);
                             // In the second case this shows that the whole answer replaced the
                             // partial file; had it been appended, the damaged bytes would still
                             // be there.
                             EXPECT_TRUE(ReadFile(w.Cache() / "whole.bin") == SetupBytes);
                             EXPECT_EQ(ReadRecord().setup, L"whole.bin");
                         }});
    cases.push_back({"manifest signed with another key",
                     [=](UpdaterWorld& w) {
                         w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin"));
                         // Made over the very bytes that are served, so nothing but the key is
                         // wrong.
                         w.files["/upd/manifest.xml.sig"] = w.Sign(w.files["/upd/manifest.xml"], true);
                         w.Offer("whole.bin", SetupBytes);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 716)) << log;
                         EXPECT_FALSE(Has(log, 545)) << log; // never parsed
                         // The package is valid and on offer, but a manifest that fails its check
                         // must not lead to any download.
                         EXPECT_FALSE(w.tls.Asked("/upd/whole.bin"));
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    cases.push_back({"manifest without signature",
                     [=](UpdaterWorld& w) {
                         w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin"));
                         // The manifest itself is still served; the request for its signature gets
                         // a 404.
                         w.files.erase("/upd/manifest.xml.sig");
                         w.Offer("whole.bin", SetupBytes);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 716)) << log;
                         EXPECT_FALSE(w.tls.Asked("/upd/whole.bin"));
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    cases.push_back({"setup signed with another key",
                     [=](UpdaterWorld& w) {
                         w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin"));
                         w.Offer("whole.bin", SetupBytes);
                         // The manifest is in order and the digest fits the package, so the
                         // signature is the only ground for refusing it.
                         w.files["/upd/whole.bin.sig"] = w.Sign(SetupBytes, true);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 712)) << log;
                         // The package had to be fetched before its signature could be checked.
                         // After the refusal nothing of it may remain, not even the signature
                         // file.
                         EXPECT_TRUE(FilesBelow(w.Cache()).empty());
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    cases.push_back({"setup without signature",
                     [=](UpdaterWorld& w) {
                         w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin"));
                         w.Offer("whole.bin", SetupBytes);
                         w.files.erase("/upd/whole.bin.sig");
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 710)) << log;
                         // The signature is requested before the package, so when it is missing
                         // the large download is spared altogether.
                         EXPECT_FALSE(w.tls.Asked("/upd/whole.bin"));
                         EXPECT_TRUE(FilesBelow(w.Cache()).empty());
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    cases.push_back({"setup whose digest differs from the manifest",
                     [=](UpdaterWorld& w) {
                         // The reverse of the case before: the signature is good, but the manifest
                         // names the digest of other data. Both checks have to pass.
                         w.Offer("manifest.xml", Manifest(NewVersion, Md5Hex("other"), "whole.bin"));
                         w.Offer("whole.bin", SetupBytes);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 307)) << log;
                         EXPECT_TRUE(FilesBelow(w.Cache()).empty());
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    // A way out of the folder, a subfolder, a leading dot, and a name beyond the limit of 128
    // characters.
    for (const std::string& bad : std::vector<std::string>{"../x", "a/b", ".hidden", std::string(300, 'n')})
        cases.push_back(
            {"setup name " + bad.substr(0, 12),
             [=](UpdaterWorld& w) {
                 // A patch child with the bad name too: it counts as missing.
                 w.Offer("manifest.xml", Manifest(NewVersion, md5, bad,
                                                  "<p ver=\"3.7.*\" md5=\"" + md5 + "\" setup=\"" + bad + "\"/>"));
                 // The server would deliver the file under the bad name, so the request count in
                 // the check proves that the name itself was refused.
                 w.Offer(bad, SetupBytes);
                 return std::wstring();
             },
             [](UpdaterWorld& w, const std::string& log) {
                 EXPECT_TRUE(Has(log, 469)) << log;
                 EXPECT_EQ(w.tls.Requests().size(), 2u); // the manifest and its signature
                 // Looks through the world's whole folder and not just the cache, so a file
                 // written outside the cache through ../ would be seen as well.
                 EXPECT_EQ(FilesBelow(w.root.path), (std::vector<std::string>{"ca.pem", "docs/Pellimo/bmupdate.log"}));
                 EXPECT_FALSE(ReadRecord().present);
             }});
    cases.push_back({"plain http address",
                     [=](UpdaterWorld& w) {
                         // The only case that returns an address of its own, which then replaces
                         // the manifest's usual one.
                         const std::string text =
                             "http://127.0.0.1:" + std::to_string(w.plain.Port()) + "/upd/manifest.xml";
                         return std::wstring(text.begin(), text.end());
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 714)) << log;
                         // The address is refused before a connection is made, so even the server
                         // that answers everything saw nothing.
                         EXPECT_TRUE(w.plain.Requests().empty());
                     }});
    cases.push_back({"redirect to http",
                     [=](UpdaterWorld& w) {
                         w.redirectTo = "http://127.0.0.1:" + std::to_string(w.plain.Port()) + "/upd/manifest.xml";
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         // Shows that the updater did get the redirect, so the empty list of the
                         // plain server means that it was not followed.
                         EXPECT_TRUE(w.tls.Asked("/upd/manifest.xml"));
                         EXPECT_TRUE(Has(log, 78)) << log;
                         EXPECT_TRUE(w.plain.Requests().empty());
                     }});
    cases.push_back({"manifest with a document type",
                     [=](UpdaterWorld& w) {
                         // Well-formed, and an entity would name the setup: refused all the same.
                         std::string manifest = Manifest(NewVersion, md5, "&s;");
                         // The first line is the XML declaration, and a document type has to come
                         // after it. The position just past the first line break is therefore the
                         // right place.
                         manifest.insert(manifest.find('\n') + 1, "<!DOCTYPE version [<!ENTITY s \"whole.bin\">]>\n");
                         // Signed after the insertion, so the signature is valid and the document
                         // type is the only reason to refuse the manifest.
                         w.Offer("manifest.xml", manifest);
                         w.Offer("whole.bin", SetupBytes);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 426)) << log;
                         EXPECT_FALSE(w.tls.Asked("/upd/whole.bin"));
                     }});
    cases.push_back({"manifest over 1 MiB",
                     [=](UpdaterWorld& w) {
                         std::string big = Manifest(NewVersion, md5, "whole.bin");
                         // The padding brings the text to 1048577 bytes, one more than 1 MiB.
                         // Blanks before the closing tag keep it well formed, so only its size is
                         // wrong.
                         big.insert(big.find("</version>"), std::string((1u << 20) + 1 - big.size(), ' '));
                         w.Offer("manifest.xml", big);
                         w.Offer("whole.bin", SetupBytes);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 78)) << log;
                         // The download is given up at the limit, before the signature is even
                         // requested.
                         EXPECT_FALSE(w.tls.Asked("/upd/manifest.xml.sig"));
                         EXPECT_FALSE(w.tls.Asked("/upd/whole.bin"));
                     }});
    cases.push_back({"no key configured",
                     [=](UpdaterWorld& w) {
                         w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin"));
                         w.Offer("whole.bin", SetupBytes);
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 720)) << log;
                         // Without a key nothing could be verified, so the updater makes no
                         // request at all.
                         EXPECT_TRUE(w.tls.Requests().empty());
                     },
                     L""});
    cases.push_back({"key that is not 32 bytes of base64",
                     [=](UpdaterWorld& w) {
                         w.Offer("manifest.xml", Manifest(NewVersion, md5, "whole.bin"));
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 720)) << log;
                         // The key is checked before any request, so one that cannot be used ends
                         // the start just as a missing one does.
                         EXPECT_TRUE(w.tls.Requests().empty());
                     },
                     L"c2hvcnQ="});
    cases.push_back({"package changed after download",
                     [=](UpdaterWorld& w) {
                         std::filesystem::create_directories(w.Cache());
                         WriteFile(w.Cache() / "kept.bin", SetupBytes);
                         WriteFile(w.Cache() / "kept.bin.sig", w.Sign(SetupBytes));
                         // An hour old and with everything in order, so the start below accepts
                         // the record and the package is ready.
                         WriteRecord(L"3.8.0.1", md5, L"kept.bin", Now() - 3600);
                         w.Offer("manifest.xml", Manifest(NewVersion, md5, "kept.bin"));
                         return std::wstring();
                     },
                     [](UpdaterWorld& w, const std::string& log) {
                         EXPECT_TRUE(Has(log, 528)) << log;
                         ASSERT_TRUE(bmupdate_ready());
                         std::string changed = SetupBytes;
                         // Flips a single bit and leaves the length as it was, so only a check of
                         // the content can notice it.
                         changed[5000] ^= 1;
                         WriteFile(w.Cache() / "kept.bin", changed);
                         int launches = 0;
                         // Counts and reports success, so a launch made by mistake would not be
                         // turned into a failure.
                         auto previous = ui::SetLaunchHandler([&](const ui::LaunchRequest&) { return ++launches > 0; });
                         // The package was found good at the start, yet it is verified again here,
                         // just before it would be opened. The change is noticed, nothing is
                         // launched, and the record and the file are removed.
                         bmupdate_check();
                         ui::SetLaunchHandler(previous);
                         EXPECT_EQ(launches, 0);
                         EXPECT_FALSE(ReadRecord().present);
                         EXPECT_FALSE(std::filesystem::exists(w.Cache() / "kept.bin"));
                         EXPECT_FALSE(bmupdate_ready());
                     }});
    cases.push_back({"record value of the wrong type",
                     [=](UpdaterWorld& w) {
                         std::filesystem::create_directories(w.Cache());
                         WriteFile(w.Cache() / "kept.bin", SetupBytes);
                         WriteFile(w.Cache() / "kept.bin.sig", w.Sign(SetupBytes));
                         // The time is the present, so the record would be accepted if its type
                         // were right.
                         WriteRecord(L"3.8.0.1", md5, L"kept.bin", Now());
                         HKEY key = nullptr;
                         RegOpenKeyEx(HKEY_CURRENT_USER, RecordKey, 0, KEY_ALL_ACCESS, &key);
                         // Replaces the number by a text under the same name. The size covers the
                         // digit and its terminator.
                         RegSetValueEx(key, L"time", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"),
                                       2 * sizeof(wchar_t));
                         RegCloseKey(key);
                         // Offers no newer version, so the record cannot be written anew before it
                         // is checked.
                         w.Offer("manifest.xml", Manifest("3.7.13814.20190120", md5, "kept.bin"));
                         return std::wstring();
                     },
                     [](UpdaterWorld&, const std::string& log) {
                         EXPECT_TRUE(Has(log, 607)) << log;
                         EXPECT_FALSE(ReadRecord().present);
                     }});
    return cases;
}

TEST(Updater, CasesAgainstAnHttpsServer)
{
    for (const UpdaterCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Each case gets new servers, keys and folders, and the record of the one before is
        // deleted.
        UpdaterWorld world;
        std::wstring address = c.arrange(world);
        if (address.empty()) address = world.Address();
        const std::string log = world.Start(address, c.key == L"<world>" ? world.keyText : c.key);
        // These two lines are expected in the log of each start, whether it ends in a download, a
        // refusal or nothing to do.
        EXPECT_TRUE(Has(log, 696)) << log;
        EXPECT_TRUE(Has(log, 658)) << log;
        c.check(world, log);
    }
}

TEST(Updater, VersionRules)
{
    struct Order {
        const wchar_t *a, *b;
        bool older;
    };
    // Parts are compared as numbers: 3.7.9 is older than 3.10 because 7 is less than 10, although
    // as text it would sort the other way. When one version is the beginning of the other, the
    // shorter one is older; equal versions are not older.
    for (const Order& o :
         {Order{L"1.2", L"1.2.0", true}, Order{L"1.2.0", L"1.2", false}, Order{L"3.7.9", L"3.10", true},
          Order{L"3.10", L"3.7.9", false}, Order{L"3.7.13814.20190120", L"3.7.13814.20190120", false},
          Order{L"3.7.13814.20190120", L"3.8.0.1", true}})
        EXPECT_EQ(CompareVersions(o.a, o.b), o.older) << o.a << " " << o.b;

    struct Glob {
        const wchar_t *pattern, *text;
        bool match;
    };
    // The star takes any run of characters, dots and the empty run included, and the question mark
    // takes exactly one. The pattern has to cover the whole text, so 3.7 does not match 3.7.1; in
    // 3.*5 against 3.7.5 the star takes "7.".
    for (const Glob& g :
         {Glob{L"3.7.*", L"3.7.13814.20190120", true}, Glob{L"3.*5", L"3.7.9", false}, Glob{L"3.*5", L"3.7.5", true},
          Glob{L"3.?", L"3.7", true}, Glob{L"3.?", L"3.77", false}, Glob{L"3.7.*", L"3.8.1", false},
          Glob{L"*", L"", true}, Glob{L"3.7", L"3.7.1", false}, Glob{L"*.2019*", L"3.7.13814.20190120", true}})
        EXPECT_EQ(MatchVersionPattern(g.pattern, g.text), g.match) << g.pattern << " " << g.text;

    for (const wchar_t* bad : {L"", L".x", L"../x", L"a/b", L"a b", L"a\\b"})
        EXPECT_FALSE(IsValidSetupName(bad)) << bad;
    EXPECT_TRUE(IsValidSetupName(L"pellimo_3.8+1-x64.deb"));
    // 128 characters is the longest name accepted, and one more is refused.
    EXPECT_TRUE(IsValidSetupName(std::wstring(128, L'a')));
    EXPECT_FALSE(IsValidSetupName(std::wstring(129, L'a')));

    std::uint8_t digest[16];
    // Digits in both cases are accepted. Two make a byte, so byte 9 comes from characters 18 and
    // 19, which are 99.
    EXPECT_TRUE(HexToMd5(L"00112233445566778899AABBCCDDEEff", digest));
    EXPECT_EQ(digest[0], 0x00);
    EXPECT_EQ(digest[9], 0x99);
    EXPECT_EQ(digest[15], 0xFF);
    // Right in length but with a last character that is no hex digit; the text after it has only
    // digits but is too short.
    EXPECT_FALSE(HexToMd5(L"00112233445566778899AABBCCDDEEfg", digest));
    EXPECT_FALSE(HexToMd5(L"0011", digest));
}

// Step 6 finds the record; nothing later in start-up touches it, so it is still offered when
// the whole road has run. A stale record is cleared by step 6 alone.
TEST(Updater, StartupRoadKeepsWhatStepSixFound)
{
    // The two runs differ only in the age of the record, an hour against 57 hours.
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale record" : "valid record");
        shelltest::OuterDoubles doubles; // first: it empties the store
        UpdaterWorld world;
        const std::string md5 = Md5Hex(SetupBytes);
        std::filesystem::create_directories(world.Cache());
        WriteFile(world.Cache() / "kept.bin", SetupBytes);
        WriteFile(world.Cache() / "kept.bin.sig", world.Sign(SetupBytes));
        WriteRecord(L"3.8.0.1", md5, L"kept.bin", Now() - (stale ? 57 * 3600 : 3600));
        world.Offer("manifest.xml", Manifest(NewVersion, md5, "kept.bin"));

        // Puts the program's own updater steps back in place of the doubles, so that start-up and
        // exit run the real thread against this world's server.
        shelltest::UseProgramSteps(&shelltest::UpdaterCalls::BmUpdateUpdate, &shelltest::UpdaterCalls::BmUpdateInitLog,
                                   &shelltest::UpdaterCalls::BmUpdateStop, &shelltest::UpdaterCalls::BmUpdateCheck);
        {
            shelltest::RoadRun run(false);
            // Set before Start, because the program configures the updater from these values
            // itself; the world's own Start is not used here.
            run.app->Installation().UpdateSource = world.Address();
            run.app->Installation().UpdateKey = world.keyText;
            run.app->Installation().UpdateCaFile = (world.root.path / "ca.pem").wstring();
            ASSERT_TRUE(run.Start());
            // The updater works on its own thread, so the record is read only when that work has
            // ended.
            bmupdate_wait();
            EXPECT_EQ(bmupdate_ready_version(), stale ? L"" : L"3.8.0.1");
            EXPECT_EQ(ReadRecord().present, !stale);
            run.Exit(); // step 15 ends the thread
            // The exit neither uses up a valid package nor brings a stale one back, so the answer
            // is the same as before it.
            EXPECT_EQ(bmupdate_ready(), !stale);
        }
        // The log was open for the run (what the thread wrote before step 17 went to the trace).
        EXPECT_TRUE(Has(ReadFile(world.LogPath()), 696));
    }
}

} // namespace updatertest
