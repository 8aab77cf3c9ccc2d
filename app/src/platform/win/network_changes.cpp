#include "platform/win/network_changes.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace novarel::win {

namespace {

// The IANA types of mobile broadband interfaces (GSM and CDMA), which the mingw-w64 headers
// do not name.
constexpr unsigned long wwanGsm = 243;
constexpr unsigned long wwanCdma = 244;

void CALLBACK interfaceChanged(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
    static_cast<const std::function<void()> *>(context)->operator()();
}

void CALLBACK addressChanged(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
    static_cast<const std::function<void()> *>(context)->operator()();
}

void cancel(void *&handle) {
    // The system waits here for a call of the callback that is running.
    if (handle) ::CancelMibChangeNotify2(static_cast<HANDLE>(handle));
    handle = nullptr;
}

} // namespace

NetworkChangeListener::~NetworkChangeListener() { stop(); }

bool NetworkChangeListener::start(std::function<void()> changed) {
    stop();
    if (!changed) return false;
    changed_ = std::move(changed);
    // The callbacks get the function itself, which stays where it is until stop() has
    // returned.
    void *context = &changed_;
    HANDLE interfaces = nullptr;
    HANDLE addresses = nullptr;
    const bool interfacesTaken = ::NotifyIpInterfaceChange(AF_UNSPEC, interfaceChanged, context, FALSE, &interfaces) == NO_ERROR;
    const bool addressesTaken =
        ::NotifyUnicastIpAddressChange(AF_UNSPEC, addressChanged, context, FALSE, &addresses) == NO_ERROR;
    interfaces_ = interfacesTaken ? interfaces : nullptr;
    addresses_ = addressesTaken ? addresses : nullptr;
    started_ = interfacesTaken || addressesTaken;
    if (!started_) changed_ = nullptr;
    return started_;
}

void NetworkChangeListener::stop() {
    cancel(interfaces_);
    cancel(addresses_);
    started_ = false;
    changed_ = nullptr;
}

std::string connectionKindOf(unsigned long interfaceType) {
    switch (interfaceType) {
    case IF_TYPE_SOFTWARE_LOOPBACK:
    case IF_TYPE_TUNNEL:
        return {};
    case IF_TYPE_ETHERNET_CSMACD:
        return "ethernet";
    case IF_TYPE_IEEE80211:
        return "wifi";
    case wwanGsm:
    case wwanCdma:
        return "mobile";
    default:
        return "other";
    }
}

std::vector<std::string> connectedKinds() {
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                            GAA_FLAG_SKIP_FRIENDLY_NAME;
    ULONG size = 16 * 1024;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The table can grow between the size query and the read: a few tries, each with the size
    // the system asked for.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.get()),
                                        &size);
    }
    std::vector<std::string> kinds;
    if (result != NO_ERROR) return kinds;
    for (auto *adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.get()); adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        std::string kind = connectionKindOf(adapter->IfType);
        if (!kind.empty() && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(std::move(kind));
    }
    return kinds;
}

} // namespace novarel::win
