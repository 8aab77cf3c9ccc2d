// Releases a service-manager handle on every road out of a scope, service handles before
// the manager handle when declared after it.
#pragma once

#include "service_manager.h"

namespace novarel::tools {

class ScopedHandle {
public:
    ScopedHandle(ServiceManager& manager, ScHandle handle) : manager_(manager), handle_(handle) {}
    ~ScopedHandle() { release(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    ScHandle get() const { return handle_; }

    void release()
    {
        if (handle_ != 0) {
            manager_.close(handle_);
            handle_ = 0;
        }
    }

private:
    ServiceManager& manager_;
    ScHandle handle_;
};

} // namespace novarel::tools
