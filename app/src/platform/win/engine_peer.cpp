#include "platform/engine_peer.h"

#include "platform/helper_service_end.h"
#include "platform/win/win_text.h"

#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <vector>

namespace novarel {

namespace {

// The system's table of IPv4 connections with their owning processes, read whole: the system
// offers no lookup of one connection. Windows names the owning process of every row, whoever
// runs it. Empty when the table cannot be read.
std::vector<unsigned char> readConnectionTable() {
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
    if (status != NO_ERROR) buffer.clear();
    return buffer;
}

// The owner of the dialling socket of `connection` in a table read by readConnectionTable:
// its own end the peer's port, its far end the listening port, both on 127.0.0.1.
std::optional<DWORD> owningProcess(const std::vector<unsigned char> &buffer, const LoopbackConnection &connection) {
    if (buffer.empty()) return std::nullopt;
    const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(buffer.data());
    const DWORD loopback = htonl(INADDR_LOOPBACK);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID &entry = table->table[i];
        // The ports sit in the low 16 bits in network order.
        const auto localPort = ntohs(static_cast<u_short>(entry.dwLocalPort));
        const auto remotePort = ntohs(static_cast<u_short>(entry.dwRemotePort));
        if (localPort == connection.peerPort && remotePort == connection.localPort && entry.dwLocalAddr == loopback &&
            entry.dwRemoteAddr == loopback)
            return entry.dwOwningPid;
    }
    return std::nullopt;
}

} // namespace

std::vector<SystemPeerProbe> SystemPeerProbe::forConnections(const std::vector<LoopbackConnection> &connections) {
    std::vector<SystemPeerProbe> probes;
    probes.reserve(connections.size());
    if (connections.empty()) return probes;
    // One read of the table for the whole batch.
    const auto table = readConnectionTable();
    for (const auto &connection : connections) {
        SystemPeerProbe &probe = probes.emplace_back(connection);
        probe.row_ = Row{};
        if (const auto pid = owningProcess(table, connection)) {
            probe.row_->found = true;
            probe.row_->pid = static_cast<std::int64_t>(*pid);
        }
    }
    return probes;
}

const SystemPeerProbe::Row &SystemPeerProbe::row() {
    if (row_) return *row_;
    row_ = Row{};
    if (const auto pid = owningProcess(readConnectionTable(), connection_)) {
        row_->found = true;
        row_->pid = static_cast<std::int64_t>(*pid);
    }
    return *row_;
}

PeerListing SystemPeerProbe::listing() {
    const Row &r = row();
    if (!r.found) return PeerListing::absent;
    // Process 0 owns no socket on Windows: a row that says 0 names no owner at all, as every
    // row of Wine's table does.
    return r.pid && *r.pid != 0 ? PeerListing::named : PeerListing::unnamed;
}

std::optional<std::uint32_t> SystemPeerProbe::account() { return std::nullopt; }

bool SystemPeerProbe::heldBy(std::int64_t pid) { return pid > 0 && listing() == PeerListing::named && row().pid == pid; }

std::optional<std::int64_t> SystemPeerProbe::holder() {
    if (listing() != PeerListing::named) return std::nullopt;
    return row().pid;
}

std::optional<std::string> SystemPeerProbe::image(std::int64_t pid) { return processImagePath(pid); }

bool SystemPeerProbe::heldByProgram(const std::function<bool(const std::string &image)> &isProgram) {
    const auto pid = holder();
    const auto running = pid ? processImagePath(*pid) : std::nullopt;
    return running && isProgram(*running);
}

bool SystemPeerProbe::startedByHelperService(std::int64_t pid, const std::string &programFileName) {
    if (pid <= 0 || programFileName.empty()) return false;
    const auto service = runningHelperServiceProcess();
    if (!service) return false;
    // The snapshot lists every process with its parent and file name, whoever runs it.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    const std::wstring wanted = win::widen(programFileName);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool started = false;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != static_cast<DWORD>(pid)) continue;
        started = entry.th32ParentProcessID == static_cast<DWORD>(*service) &&
                  ::CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL;
        break;
    }
    ::CloseHandle(snapshot);
    return started;
}

std::optional<std::uint32_t> ownAccount() { return std::nullopt; }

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
