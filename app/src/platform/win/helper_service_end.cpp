#include "platform/helper_service_end.h"

#include "platform/service_commands.h"
#include "platform/win/win_text.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace novarel {

namespace {

struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

} // namespace

// Querying a service's status is open to every interactive user.
std::optional<std::int64_t> runningHelperServiceProcess() {
    ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return std::nullopt;
    const std::wstring name = win::widen(service_commands::serviceName);
    ServiceHandle service(::OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    if (!service) return std::nullopt;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(&status),
                                sizeof status, &needed) ||
        status.dwCurrentState != SERVICE_RUNNING || status.dwProcessId == 0)
        return std::nullopt;
    return static_cast<std::int64_t>(status.dwProcessId);
}

// The accepting socket's row in the system's table of IPv4 connections with their owning
// processes, which names the owner of every row, whoever runs it.
AcceptingEnd acceptingEnd(std::uint16_t port, std::uint16_t dialledFrom) {
    AcceptingEnd end;
    std::vector<unsigned char> buffer;
    ULONG size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the size query and the read; a few rounds settle it.
    for (int round = 0; round < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++round) {
        buffer.resize(size + 16 * sizeof(MIB_TCPROW_OWNER_PID));
        size = static_cast<ULONG>(buffer.size());
        status = ::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (status != NO_ERROR) return end;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
    const DWORD loopback = htonl(INADDR_LOOPBACK);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID &row = table->table[i];
        // The ports sit in the low 16 bits in network order.
        if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port ||
            ntohs(static_cast<u_short>(row.dwRemotePort)) != dialledFrom || row.dwLocalAddr != loopback ||
            row.dwRemoteAddr != loopback)
            continue;
        if (row.dwState != MIB_TCP_STATE_ESTAB) break;
        end.established = true;
        end.process = static_cast<std::int64_t>(row.dwOwningPid);
        break;
    }
    return end;
}

} // namespace novarel
