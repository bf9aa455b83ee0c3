// The one reference through which a lower module reaches the interface a higher module
// implements for it (the view asking the shell for the save dialog, a preferences page asking
// for a setting). The program sets it once at start-up; a use before that is a fault of the
// start-up, so it stops the program with the interface's name instead of doing nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace win {

template <class Interface> class HostRef {
public:
    explicit constexpr HostRef(const char* name) : name_(name) {}
    // A module that owns the real implementation itself (the keyboard, the heap, the desktop's
    // launcher) starts with it: every program uses it, and only tests put a double in place.
    // Defined constinit, it holds it before any code runs, so nothing sets it at all.
    constexpr HostRef(const char* name, Interface* real) : impl_(real), name_(name) {}
    HostRef(const HostRef&) = delete;
    HostRef& operator=(const HostRef&) = delete;

    // Start-up's one setting. A second one would swap the implementation under the modules that
    // already hold on to what the first gave them, so it stops the program like an unset use;
    // tests put a double in place with Scoped instead.
    void Set(Interface* impl)
    {
        if (impl_) {
            std::fprintf(stderr, "pellimo: %s was set a second time; start-up sets it once\n", name_);
            std::fflush(stderr);
            std::abort();
        }
        impl_ = impl;
    }
    bool IsSet() const { return impl_ != nullptr; }

    Interface& Get() const
    {
        if (!impl_) {
            std::fprintf(stderr, "pellimo: %s was used before start-up set it\n", name_);
            std::fflush(stderr);
            std::abort();
        }
        return *impl_;
    }
    Interface* operator->() const { return &Get(); }
    Interface& operator*() const { return Get(); }

    // Tests put their double in place for one scope and restore what was there.
    class Scoped {
    public:
        Scoped(HostRef& ref, Interface* impl) : ref_(ref), previous_(ref.impl_) { ref_.impl_ = impl; }
        ~Scoped() { ref_.impl_ = previous_; }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        HostRef& ref_;
        Interface* previous_;
    };

private:
    Interface* impl_ = nullptr;
    const char* name_;
};

} // namespace win
