#!/usr/bin/env bash
# The fallback check over a small tree with planted cases: it must fail and name the file and
# line of each, and pass over what is allowed (a test's own null test, a pure interface, a
# member negated through the reference, a class of a module's own with hooks).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/scope/shell/tests" "$tmp/scope/view" "$tmp/platform/ui"

cat > "$tmp/scope/shell/Planted.cpp" <<'EOF'
void Planted()
{
    if (!TheScopeApp) return;
    CMainFrame* main = TheScopeApp ? TheScopeApp->MainFrame() : nullptr;
    if (TheScopeApp && TheScopeApp->Settings().AutoMeasurePane) Show();
    if (TheScopeApp.IsSet()) Show();
    if (CameraSideBar* bar = TheCameraSideBar()) bar->ShowActiveRoiSize();
    if (TheCameraSideBar != nullptr) Show();
    if (!TheScopeApp->Settings().StitchScrollMode) Show();
    TheCameraSideBar->ShowActiveRoiSize();
    // if (!TheScopeApp) a comment says nothing
}
EOF
cat > "$tmp/scope/shell/tests/Allowed.cpp" <<'EOF'
void Allowed() { if (!TheScopeApp) return; }
EOF
cat > "$tmp/scope/view/ViewCounting.h" <<'EOF'
class CountToolDialog {
public:
    virtual ~CountToolDialog() = default;
    virtual void Destroy() = 0;
    virtual bool KeepOpen() const { return false; }
    virtual void SelectionPoints(int first[3], int second[3]) const
    {
        first[0] = second[0] = 0;
    }
    virtual void ShowPixelValue(unsigned) {}
};

class CountResultWindow : public CountToolDialog {
public:
    virtual void SetResults(const int* rows,
                            int count) = 0;
    struct Handle {
        virtual void Nested() {}
    };
};
EOF
cat > "$tmp/platform/ui/Widget.h" <<'EOF'
extern win::HostRef<WidgetHost> TheWidgetHost;
class WidgetHost {
public:
    virtual ~WidgetHost() = default;
    virtual int Answer() = 0;
    virtual void Tell() {}
};
// A widget of the module's own, with hooks its users may take: not an interface.
class CWidget {
public:
    virtual void OnClick() {}
    int m_count = 0;
};
EOF

out=$(bash "$root/scripts/check-host-fallbacks.sh" "$tmp")
rc=$?
expected="scope/shell/Planted.cpp:3:
scope/shell/Planted.cpp:4:
scope/shell/Planted.cpp:5:
scope/shell/Planted.cpp:6:
scope/shell/Planted.cpp:7:
scope/shell/Planted.cpp:8:
platform/ui/Widget.h:6: WidgetHost gives a virtual function a default body
scope/view/ViewCounting.h:5: CountToolDialog gives a virtual function a default body
scope/view/ViewCounting.h:6: CountToolDialog gives a virtual function a default body
scope/view/ViewCounting.h:10: CountToolDialog gives a virtual function a default body"
got=$(printf '%s\n' "$out" | sed -E 's/^(scope\/shell\/Planted\.cpp:[0-9]+:).*/\1/')
fail=0
if [ "$rc" -ne 1 ]; then echo "FAIL: exit code $rc, not 1"; fail=1; fi
if [ "$got" != "$expected" ]; then
  echo "FAIL: the check named"
  printf '%s\n' "$out"
  echo "where it should name"
  printf '%s\n' "$expected"
  fail=1
fi
exit $fail
