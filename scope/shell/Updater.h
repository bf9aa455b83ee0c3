// The online updater (bmupdate): at every start a background thread asks the update server
// whether a newer version exists and fetches its setup into a per-user cache folder; a
// setup kept from an earlier start is offered through the About box while it stays valid.
//
// Nothing from the server is trusted on its own: transfers are HTTPS only (certificates
// checked, redirects kept on HTTPS), the manifest and every setup carry a detached Ed25519
// signature at their address + ".sig" that is checked against the installation's public key
// before anything is parsed, recorded or opened, and a setup is never executed: the desktop
// opens it with its default application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The updater's name and the running version it compares against.
extern const wchar_t* const UpdaterName;
extern const wchar_t* const UpdaterCurrentVersion;

// The trust the installation gives: `publicKey` is the base64 text of a 32-byte Ed25519 key,
// `caFile` an optional PEM bundle used in place of the system's certificates. A key that is
// not 32 bytes of base64 leaves the updater without a key (logged); without a key it does
// nothing. Set before bmupdate_update.
void bmupdate_configure(const std::wstring& publicKey, const std::wstring& caFile);

// Start-up: opens the log when the user created it (truncated; it stays open for the run)
// and writes the init line.
void bmupdate_init_log();
// Start-up with the manifest address: checks the recorded setup, then starts the thread
// that reads the manifest.
void bmupdate_update(const std::wstring& address);
// Asks a running check to end and waits for it; then closes the log. Shutdown and the
// early-exit road call it; it may be called more than once.
void bmupdate_stop();
// Waits until a running check has ended by itself.
void bmupdate_wait();
// Opens a recorded setup that is still valid (verified again) and clears its record.
void bmupdate_check();

// The ready-update record: a verified newer setup found at start-up that the server's
// manifest confirmed is not older than its newest version.
bool bmupdate_ready();
std::wstring bmupdate_ready_version();
std::filesystem::path bmupdate_ready_file();

// Writes "(line): message\n" to the trace and, when open, to the log file.
void UpdateLog(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The cache folder ($XDG_CACHE_HOME/bmupdate/Pellimo, made 0700) + name; false when the
// folder cannot be made or the name breaks the setup-name rule.
bool GetUpdateCachePath(const std::wstring& name, std::filesystem::path& out);
// A setup name from the server or the record: 1..128 letters, digits, ".", "_", "+", "-",
// not starting with ".".
bool IsValidSetupName(const std::wstring& name);
bool HexToMd5(const std::wstring& text, std::uint8_t digest[16]);
bool FileMatchesMd5(const std::filesystem::path& path, const std::uint8_t digest[16]);
// True when version a is older than version b.
bool CompareVersions(const std::wstring& a, const std::wstring& b);
// Whole-text glob: "?" one character, "*" any run of characters.
bool MatchVersionPattern(const std::wstring& pattern, const std::wstring& text);

// 1 with the version and file of a valid, newer recorded setup; -1 otherwise (an invalid
// or stale record is cleared).
int check_exist(std::wstring& version, std::filesystem::path& file);
// The update thread's work on one manifest address.
void update_url(const std::wstring& address);

// Start-up's step 6: the updater is told where updates come from and whom to trust, and
// starts.
void StartApplicationUpdater(const std::wstring& source);
