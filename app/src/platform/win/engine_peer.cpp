#include "platform/engine_peer.h"

#include "platform/win/win_text.h"

#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace novarel {

namespace {

// The owning process of the dialling socket, from the system's table of IPv4 connections
// with their owners.
std::optional<std::int64_t> owningProcess(LoopbackConnection connection) {
    std::vector<unsigned char> buffer;
    ULONG size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the size query and the read; a few rounds settle it.
    for (int round = 0; round < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++round) {
        buffer.resize(size + 16 * sizeof(MIB_TCPROW_OWNER_PID));
        size = static_cast<ULONG>(buffer.size());
        status =
            ::GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (status != NO_ERROR) return std::nullopt;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
    const DWORD loopback = htonl(INADDR_LOOPBACK);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID &row = table->table[i];
        // The ports sit in the low 16 bits in network order.
        const auto localPort = ntohs(static_cast<u_short>(row.dwLocalPort));
        const auto remotePort = ntohs(static_cast<u_short>(row.dwRemotePort));
        if (localPort == connection.peerPort && remotePort == connection.localPort &&
            row.dwLocalAddr == loopback && row.dwRemoteAddr == loopback)
            return static_cast<std::int64_t>(row.dwOwningPid);
    }
    return std::nullopt;
}

} // namespace

PeerHolder peerHolder(std::int64_t pid, LoopbackConnection connection) {
    const auto owner = owningProcess(connection);
    if (!owner) return PeerHolder::other;
    // Process 0 owns no socket on Windows: a table that says 0 names no owner at all.
    if (*owner == 0) return PeerHolder::unknown;
    return pid > 0 && *owner == pid ? PeerHolder::pid : PeerHolder::other;
}

std::optional<std::int64_t> peerProcess(LoopbackConnection connection) {
    const auto owner = owningProcess(connection);
    return owner && *owner != 0 ? owner : std::nullopt;
}

std::optional<std::string> processImagePath(std::int64_t pid) {
    if (pid <= 0) return std::nullopt;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return std::nullopt;
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    const BOOL ok = ::QueryFullProcessImageNameW(process, 0, path.data(), &length);
    ::CloseHandle(process);
    if (!ok) return std::nullopt;
    path.resize(length);
    return win::narrow(path);
}

} // namespace novarel
