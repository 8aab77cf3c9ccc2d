#include "core/core_service.h"

#include "common/app_path.h"
#include "common/future_ext.h"
#include "common/json_decode.h"
#include "common/memory_release.h"
#include "common/utils.h"
#include "common/worker.h"
#include "core/core_event_manager.h"
#include "core/core_log.h"
#include "models/log_payload.h"
#include "platform/engine_peer.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace novarel {

using namespace std::chrono_literals;

namespace {

// How long a shutdown waits for the attached connection to end, and for a graceful close.
constexpr auto kEndWait = 3s;
constexpr auto kCloseWait = 1s;
// A command's entry stays this long past its time-out, whether or not its reply came.
constexpr auto kCleanUpDelay = 300ms;
// Dials the system queues on the control port until the app accepts them.
constexpr int kListenBacklog = 1024;

// The line handed on out of line: inlined, GCC 12 took the size checked just before for a
// bound on the moved string's short buffer and warned of an overflow that cannot happen.
[[gnu::noinline]] std::string takeLongLine(std::string &line) { return std::move(line); }

// A reader's message can quote the line it failed on (the JSON reader's "last read" names the
// whole text of an unterminated string), so it is cut as a log entry's text is.
void logMalformed(std::string_view reason) {
    coreLog(CoreLogLevel::warning, boundedLogPayload("ignore malformed socket message: " + std::string(reason)));
}

std::function<void(int)> &exitHandler() {
    static std::function<void(int)> handler;
    return handler;
}

// Cuts an output stream of the engine into lines and logs each non-empty one once, without
// its line end. A line longer than the cap is logged in pieces rather than held forever.
class EngineOutputLines {
public:
    explicit EngineOutputLines(CoreLogLevel level) : level_(level) {}

    void take(const QByteArray &chunk) {
        pending_.append(chunk);
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            log(pending_.left(end));
            pending_.remove(0, end + 1);
        }
        while (pending_.size() > kMaxLine) {
            log(pending_.left(kMaxLine));
            pending_.remove(0, kMaxLine);
        }
    }

    void flush() {
        log(pending_);
        pending_.clear();
    }

private:
    static constexpr qsizetype kMaxLine = 64 * 1024;

    void log(QByteArray line) const {
        while (!line.isEmpty() && (line.back() == '\r' || line.back() == '\n')) line.chop(1);
        if (line.trimmed().isEmpty()) return;
        coreLog(level_, QString::fromUtf8(line).toStdString());
    }

    CoreLogLevel level_;
    QByteArray pending_;
};

} // namespace

void setCoreExitHandler(std::function<void(int)> handler) { exitHandler() = std::move(handler); }

void exitForCoreFailure(const std::string &reason) {
    coreLog(CoreLogLevel::error, reason);
    if (exitHandler()) {
        exitHandler()(0);
        return;
    }
    drainCoreLog(2s);
    std::fflush(nullptr);
    std::exit(0);
}

CoreService &CoreService::instance() {
    static auto *service = new CoreService(); // lives until the process ends
    return *service;
}

CoreService::CoreService() {
    cleanUpTimer_.setSingleShot(true);
    cleanUpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&cleanUpTimer_, &QTimer::timeout, this, &CoreService::runCleanUps);
    refusalLogTimer_.setSingleShot(true);
    connect(&refusalLogTimer_, &QTimer::timeout, this, &CoreService::logUnloggedRefusals);
    // Once a run of long lines has passed, what their reading took goes back to the system.
    releaseAfterLongLines_.setSingleShot(true);
    releaseAfterLongLines_.setInterval(kReleaseAfterLongLines);
    connect(&releaseAfterLongLines_, &QTimer::timeout, this, [] { releaseFreedMemory(); });
    _initServer();
}

QString CoreService::enginePath() const {
    if (!enginePath_.isEmpty()) return enginePath_;
    return AppPath::corePath();
}

quint16 CoreService::port() const {
    // The listener completes once, right at construction, on this thread.
    if (!_listenerReady.isCompleted()) return 0;
    auto *server = findChild<QTcpServer *>();
    return server ? server->serverPort() : 0;
}

QCoro::Task<void> CoreService::_initServer() {
    QPointer<CoreService> self(this);
    auto attempt = [self]() -> QCoro::Task<QTcpServer *> {
        auto *server = new QTcpServer(self.data());
        // The listener stops accepting once a batch waits to be dealt with; the system's queue
        // behind it holds a flood's dials meanwhile, deep enough that the engine's own dial
        // still finds room rather than being dropped and retried a second later.
        server->setMaxPendingConnections(static_cast<int>(kAdmitBatch));
        server->setListenBacklogSize(kListenBacklog);
        if (server->listen(QHostAddress(QHostAddress::LocalHost), 0)) co_return server;
        coreLog(CoreLogLevel::warning, "engine control port: bind failed: " + server->errorString().toStdString());
        delete server;
        co_return nullptr;
    };
    QTcpServer *server = nullptr;
    try {
        auto binding = retry<QTcpServer *>(attempt, [](QTcpServer *const &s) { return s == nullptr; }, 3);
        server = co_await std::move(binding);
    } catch (const std::exception &e) {
        exitForCoreFailure(std::string("engine control port: no loopback port could be bound (") + e.what() + ")");
        co_return;
    }
    if (!self) co_return;
    connect(server, &QTcpServer::newConnection, this, &CoreService::onNewConnection);
    _listenerReady.complete(server);
}

void CoreService::onNewConnection() {
    // Dealt with on a pass of its own: dealing with each as the listener accepts it kept the
    // listener accepting, and a flood of dials kept the loop inside it.
    postAdmission();
}

void CoreService::postAdmission() {
    if (admissionPosted_) return;
    admissionPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            admissionPosted_ = false;
            admitBatch();
        },
        Qt::QueuedConnection);
}

void CoreService::admitBatch() {
    auto *server = _listenerReady.isCompleted() ? findChild<QTcpServer *>() : nullptr;
    while (accepted_.size() < kAdmitBatch && server && server->hasPendingConnections()) {
        auto *socket = server->nextPendingConnection();
        // Qt would otherwise read whatever the peer sends into memory as fast as it comes, for
        // a held connection too; bounded, the rest waits in the system's socket buffer and the
        // peer's writes stall until the loop has handled what came before.
        socket->setReadBufferSize(readSlice_);
        accepted_.emplace_back(socket);
    }
    auto batch = std::exchange(accepted_, {});
    std::erase_if(batch, [](const QPointer<QTcpSocket> &socket) { return socket.isNull(); });
    std::vector<LoopbackConnection> connections;
    connections.reserve(batch.size());
    for (const auto &socket : batch) connections.push_back({socket->peerPort(), socket->localPort()});
    // Only a start that waits for its launched engine asks who dialled.
    const bool judging = awaiting_ == Awaiting::helperLaunch || awaiting_ == Awaiting::engine;
    std::vector<SystemPeerProbe> probes;
    if (judging) {
        probes = SystemPeerProbe::forConnections(connections);
    } else {
        probes.reserve(connections.size());
        for (const auto &connection : connections) probes.emplace_back(connection);
    }
    const auto deadline = std::chrono::steady_clock::now() + kAdmitBudget;
    std::size_t dealt = 0;
    // At least one per pass, whatever one costs.
    while (dealt < batch.size() && (dealt == 0 || std::chrono::steady_clock::now() < deadline)) {
        if (batch[dealt]) admit(batch[dealt], probes[dealt]);
        ++dealt;
    }
    accepted_.assign(batch.begin() + static_cast<std::ptrdiff_t>(dealt), batch.end());
    if (!accepted_.empty() || (server && server->hasPendingConnections())) postAdmission();
}

void CoreService::admit(QTcpSocket *socket, SystemPeerProbe &probe) {
    ++connectionsDealtWith_;
    switch (awaiting_) {
    case Awaiting::nothing:
        // Only the engine that a start waits for may attach; anything else is closed.
        refuse(socket, [] { return std::string("that no engine start waits for"); });
        return;
    case Awaiting::launch:
        refuse(socket, [] { return std::string("that came before the engine was started"); });
        return;
    case Awaiting::helperLaunch:
    case Awaiting::engine:
        break;
    }
    // Any local program can read the port off the engine's command line and dial it first;
    // it is closed, and the start keeps waiting for its own engine.
    const PeerVerdict verdict = judgeEnginePeer(probe, awaited_);
    if (verdict != PeerVerdict::engine) {
        refuse(socket, [&] { return "from " + describeRefusedPeer(probe, awaited_, verdict); });
        return;
    }
    if (awaiting_ == Awaiting::helperLaunch) {
        // Until the helper service answers, its engine cannot be told from a child the app
        // would start if the helper fails. Only connections that would pass for the helper's
        // engine wait, and only a few: the engine program under the user's own or root's
        // account.
        static constexpr std::size_t kMaxHeld = 8;
        if (held_.size() >= kMaxHeld) {
            refuse(socket, [] { return std::string("beyond those held while the helper service starts the engine"); });
            return;
        }
        held_.emplace_back(socket);
        return;
    }
    awaiting_ = Awaiting::nothing;
    _attachSocket(socket);
}

AwaitedEngine CoreService::awaitedEngine(std::optional<std::int64_t> child) const {
    AwaitedEngine awaited;
    awaited.child = child;
    awaited.ownAccount = ownAccount();
    const QFileInfo program(enginePath());
    awaited.programFileName = program.fileName().toStdString();
    awaited.isEngineProgram = [engine = program.canonicalFilePath()](const std::string &image) {
#ifdef Q_OS_WIN
        constexpr auto sensitivity = Qt::CaseInsensitive;
#else
        constexpr auto sensitivity = Qt::CaseSensitive;
#endif
        if (engine.isEmpty()) return false;
        // Asked of every process while a dial is judged: only a file of the engine's name is
        // resolved on disk.
        const QString named = QString::fromStdString(image);
        if (named.compare(engine, sensitivity) == 0) return true;
        const QFileInfo running(named);
        if (running.fileName().compare(QFileInfo(engine).fileName(), sensitivity) != 0) return false;
        return running.canonicalFilePath().compare(engine, sensitivity) == 0;
    };
    return awaited;
}

void CoreService::takeHeld() {
    auto held = std::move(held_);
    held_.clear();
    for (auto &socket : held) {
        if (!socket) continue;
        if (awaiting_ == Awaiting::engine) {
            awaiting_ = Awaiting::nothing;
            _attachSocket(socket);
        } else {
            refuse(socket, [] { return std::string("that no engine start waits for"); });
        }
    }
}

void CoreService::closeHeld(const char *why) {
    auto held = std::move(held_);
    held_.clear();
    for (auto &socket : held)
        if (socket) refuse(socket, [why] { return std::string(why); });
}

void CoreService::refuse(QTcpSocket *socket, const std::function<std::string()> &why) {
    // Each dial costs the dialler nothing, so each refusal must not cost a log line: the first
    // of a window is logged with who dialled, the rest of it counted.
    if (refusalLogTimer_.isActive()) {
        ++unloggedRefusals_;
    } else {
        coreLog(CoreLogLevel::warning, "engine control port: closed a connection " + why());
        refusalLogTimer_.start(refusalLogWindow_);
    }
    socket->abort();
    socket->deleteLater();
}

void CoreService::setRefusalLogWindow(std::chrono::milliseconds window) {
    refusalLogTimer_.stop();
    logUnloggedRefusals();
    refusalLogWindow_ = window;
}

void CoreService::logUnloggedRefusals() {
    if (unloggedRefusals_ == 0) return;
    coreLog(CoreLogLevel::warning, "engine control port: closed " + std::to_string(unloggedRefusals_) +
                                       " more connections, not logged one by one");
    unloggedRefusals_ = 0;
}

QCoro::Task<void> CoreService::_attachSocket(QTcpSocket *socket) {
    QPointer<CoreService> self(this);
    QPointer<QTcpSocket> guard(socket);
    if (attached_) {
        auto dropping = _destroySocket();
        co_await std::move(dropping);
    }
    if (!self || !guard) co_return;

    auto attached = std::make_shared<Attached>();
    attached->socket = socket;
    if (socket->readBufferSize() > 0) attached->slice = socket->readBufferSize();
    attached_ = attached;
    std::weak_ptr<Attached> weak = attached;
    connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
        if (auto a = weak.lock()) onReadable(a);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
        if (auto a = weak.lock()) onEnded(a);
    });
    _connection.complete(attached);
    if (startOutcome_) startOutcome_->complete(std::string());
    // What was refused while this start waited is told before the engine's own lines.
    logUnloggedRefusals();

    // Bytes or an end that came before the handlers were in place.
    onReadable(attached);
    if (socket->state() == QAbstractSocket::UnconnectedState) onEnded(attached);
}

QCoro::Task<void> CoreService::_destroySocket() {
    auto attached = std::move(attached_);
    attached_.reset();
    if (!attached) co_return;
    _connection = Completer<std::shared_ptr<Attached>>();
    attached->closedByApp = true;
    QPointer<QTcpSocket> socket = attached->socket;
    if (!socket) co_return;
    socket->disconnectFromHost();
    if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
        auto closing = attached->ended.wait(kCloseWait);
        co_await std::move(closing);
    }
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
    attached->ended.complete(true);
}

void CoreService::onReadable(const std::shared_ptr<Attached> &attached) {
    if (!attached->socket) return;
    // One slice per pass: a backlog (a burst of events while the loop was busy) is taken a
    // slice at a time with the loop running between slices, so the app never holds more
    // than a slice of raw bytes and the lines split from it at once.
    readSlice(attached);
    if (attached->socket && attached->socket->bytesAvailable() > 0) postRead(attached);
}

void CoreService::postRead(const std::shared_ptr<Attached> &attached) {
    if (attached->readPosted) return;
    attached->readPosted = true;
    std::weak_ptr<Attached> weak = attached;
    QMetaObject::invokeMethod(
        this,
        [this, weak] {
            auto a = weak.lock();
            if (!a) return;
            a->readPosted = false;
            // An end handled meanwhile has read everything already.
            if (!a->ended.isCompleted()) onReadable(a);
        },
        Qt::QueuedConnection);
}

void CoreService::readSlice(const std::shared_ptr<Attached> &attached) {
    largestHeldBytes_ = std::max(largestHeldBytes_, static_cast<std::size_t>(attached->socket->bytesAvailable()));
    auto bytes = attached->socket->read(attached->slice);
    if (bytes.isEmpty()) return;
    auto lines = attached->splitter.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    bytes = QByteArray();
    bool longLines = false;
    for (auto &line : lines) {
        longLines = longLines || line.size() > kMaxLogPayloadBytes;
        handleIncoming(std::move(line));
    }
    const std::size_t dropped = attached->splitter.takeDroppedLines();
    for (auto left = dropped; left > 0; --left)
        coreLog(CoreLogLevel::warning, "ignore malformed socket message: FormatException: a line longer than " +
                                           std::to_string(attached->splitter.maxLineBytes()) + " bytes");
    if (longLines || dropped > 0) releaseAfterLongLines_.start();
}

void CoreService::onEnded(const std::shared_ptr<Attached> &attached) {
    if (attached->ended.isCompleted()) return;
    // What arrived before the end is still handled, the last line even without terminator.
    // The socket holds at most a slice once it is closed, and the peer can add nothing.
    while (attached->socket && attached->socket->bytesAvailable() > 0) readSlice(attached);
    if (auto last = attached->splitter.finish()) handleIncoming(std::move(*last));
    attached->ended.complete(true);
    // Only the end of the live connection tells of a lost engine; one the app closed
    // itself or that a newer connection replaced is no news about the engine in use.
    if (attached->closedByApp || attached != attached_) return;
    _handleInvokeCrashEvent();
}

void CoreService::_handleInvokeCrashEvent() { coreEventManager().sendEvent(CoreEvent{CoreEventType::crash, "socket done"}); }

void CoreService::handleIncoming(std::string line) {
    // A line too short to go to a worker is decoded right here, as handleLine would do
    // without suspending, but without the two coroutine frames per line.
    if (line.size() >= kJsonWorkerThreshold) {
        handleLine(takeLongLine(line));
        return;
    }
    ActionResult result;
    try {
        // The one reader of engine lines: trimmed in place, depth-checked, then parsed.
        result = decodeLine(line);
    } catch (const std::exception &e) {
        logMalformed(e.what());
        return;
    }
    handleResult(std::move(result));
}

QCoro::Task<void> CoreService::handleLine(std::string line) {
    QPointer<CoreService> self(this);
    ActionResult result;
    std::string failure;
    try {
        // Long lines are read in a background worker by the same reader as short ones: a
        // generic document builder copied each large object's members again at every growth
        // of it, and the worker's heap then held the reply several times over at once.
        auto decoding = runInWorker([](std::string text) { return decodeLine(text); }, std::move(line));
        ActionResult decoded = co_await decoding;
        result = std::move(decoded);
    } catch (const std::exception &e) {
        failure = e.what();
    }
    if (!self) co_return;
    if (!failure.empty()) {
        logMalformed(failure);
        co_return;
    }
    handleResult(std::move(result));
}

void CoreService::handleResult(const ActionResult &result) { handleResult(ActionResult(result)); }

void CoreService::handleResult(ActionResult &&result) {
    auto pending = result.id ? _pendingCommands.find(*result.id) : _pendingCommands.end();
    std::optional<Completer<ReplyValue>> completer;
    ReplyKind kind = ReplyKind::any;
    std::optional<ReplyValue> value;
    if (pending != _pendingCommands.end()) {
        completer = pending->second.completer;
        kind = pending->second.kind;
        // The reply settles the command: its entry goes now rather than at its clean-up, or
        // the completion would hold the reply (megabytes for a large profile's groups) for the
        // whole time-out. A second reply with this id then finds no entry, as it would find a
        // completed one. Only a command's reply moves its data; an event line has no entry.
        _pendingCommands.erase(pending);
        value = parasResult(std::move(result));
    }

    if (result.id && result.id->empty()) {
        if (!result.data || !result.data->is_object()) return;
        try {
            coreEventManager().sendEvent(CoreEvent::fromJson(std::move(*result.data)));
        } catch (const MalformedLine &) {
            return;
        }
    }
    if (!completer || completer->isCompleted()) return;
    const auto *json = value ? std::get_if<Json>(&*value) : nullptr;
    if (!value || (json && json->is_null())) {
        completer->safeComplete();
        return;
    }
    if (acceptsReply(kind, *value)) completer->complete(std::move(*value));
}

void CoreService::gatherOutgoing() {
    if (gatheringOutgoing_) return;
    // Callers resumed by the replies of one read run from calls posted as those replies
    // came; this one, posted after them, writes what they wrote in one go. Commands
    // pipelined by many callers then cost one write and one engine wake-up per batch.
    gatheringOutgoing_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            gatheringOutgoing_ = false;
            if (attached_ && attached_->socket) attached_->socket->flush();
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> CoreService::waitForConnection(std::chrono::milliseconds bound) {
    auto connection = _connection; // the completion in place when the wait began
    auto waiting = connection.wait(bound);
    auto attached = co_await std::move(waiting);
    co_return attached.has_value();
}

void CoreService::scheduleCleanUp(std::string id, std::chrono::milliseconds after) {
    // One timer for every entry, armed for the earliest: a timer of its own per command
    // left thousands of them registered (each lives 180 s), and every other timer of the
    // loop then paid for walking past them.
    const auto deadline = std::chrono::steady_clock::now() + after;
    const bool earliest = cleanUps_.empty() || deadline < cleanUps_.begin()->first;
    cleanUps_.emplace(deadline, std::move(id));
    if (earliest) armCleanUpTimer();
}

void CoreService::armCleanUpTimer() {
    if (cleanUps_.empty()) {
        cleanUpTimer_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(cleanUps_.begin()->first -
                                                                    std::chrono::steady_clock::now());
    cleanUpTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void CoreService::runCleanUps() {
    const auto now = std::chrono::steady_clock::now();
    while (!cleanUps_.empty() && cleanUps_.begin()->first <= now) {
        auto id = std::move(cleanUps_.begin()->second);
        cleanUps_.erase(cleanUps_.begin());
        auto found = _pendingCommands.find(id);
        if (found == _pendingCommands.end()) continue;
        auto completer = found->second.completer;
        _pendingCommands.erase(found);
        completer.safeComplete();
    }
    // A timer that fired early finds nothing due and is armed again.
    armCleanUpTimer();
}

QCoro::Task<void> CoreService::sendMessage(std::string text) {
    QPointer<CoreService> self(this);
    auto connection = _connection;
    // Bounded like the wait before a command: a connection dropped in between must not
    // keep the command from ever ending.
    auto waiting = connection.wait(connectionWait());
    auto attached = co_await std::move(waiting);
    if (!self) throw std::runtime_error("the engine channel is gone");
    if (!attached) throw TimeoutError();
    auto socket = (*attached)->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        throw std::runtime_error("SocketException: the engine connection is closed");
    text.push_back('\n');
    auto written = socket->write(text.data(), static_cast<qint64>(text.size()));
    if (written != static_cast<qint64>(text.size()))
        throw std::runtime_error("SocketException: " + socket->errorString().toStdString());
    // A lone command goes out now rather than on the loop's next pass (its reply cannot come
    // before the line); while others await their replies, the lines written in this pass go
    // out together at its end.
    if (commandsInFlight_ > 0) gatherOutgoing();
    else socket->flush();
}

QCoro::Task<std::optional<ReplyValue>> CoreService::invoke(ActionMethod method, Json data,
                                                          std::chrono::milliseconds timeout) {
    QPointer<CoreService> self(this);
    auto id = std::string(actionMethodName(method)) + "#" + Utils::id();
    Pending pending{Completer<ReplyValue>(), expectedReplyKind(method)};
    auto completer = pending.completer;
    _pendingCommands.emplace(id, pending);

    std::string line = Action{method, std::move(data), id}.toJson().dump();
    std::string failure;
    try {
        auto sending = sendMessage(std::move(line));
        co_await std::move(sending);
    } catch (const std::exception &e) {
        failure = e.what();
    }
    if (!self) co_return std::nullopt;
    if (!failure.empty()) {
        coreLog(CoreLogLevel::warning, "sendMessage failed: " + failure);
        completer.safeComplete();
        _pendingCommands.erase(id);
        co_return std::nullopt;
    }
    scheduleCleanUp(id, timeout + kCleanUpDelay);
    // The entry's own bounded wait: no value when the time-out passes first. (A wrapper
    // around an unbounded wait cost another coroutine, completion and resumption per
    // command, with the same outcome: the entry never completes with an error.)
    ++commandsInFlight_;
    auto waiting = completer.take(timeout); // this command's one reader: the reply is moved, not copied
    std::optional<ReplyValue> value = co_await waiting;
    if (self) --commandsInFlight_;
    co_return value;
}

void CoreService::_clearCompleter() {
    for (auto &[id, pending] : _pendingCommands) pending.completer.safeComplete();
}

QCoro::Task<QString> CoreService::preload() {
    QPointer<CoreService> self(this);
    auto listener = _listenerReady;
    auto waiting = listener.wait(kConnectionWait);
    auto server = co_await std::move(waiting);
    if (!server) throw std::runtime_error("the engine control port is not bound");
    if (!self) co_return QString();
    auto starting = start();
    co_await std::move(starting);
    co_return QString();
}

QCoro::Task<void> CoreService::start() {
    QPointer<CoreService> self(this);
    // Starts may overlap (a second preload while the first still waits). Each takes a new
    // generation; one that a newer start has replaced ends quietly at its next step and
    // leaves the shared start state (the connection it may take, the outcome, the child) to
    // the newer one, which reports how the engine that runs came up.
    const auto generation = ++startGeneration_;
    auto replaced = [this, generation] { return generation != startGeneration_; };
    if (_engineProcess) {
        QPointer<QProcess> previous = _engineProcess;
        auto stopping = shutdown(false);
        co_await std::move(stopping);
        // The engine just killed may have connected a moment before it died; its connection
        // then waits in the port's backlog. Let it end and let the port close what it left
        // while no start accepts, so this start cannot take the dying engine for its own.
        for (int i = 0; i < 300 && self && previous && previous->state() != QProcess::NotRunning; ++i) {
            auto pause = QCoro::sleepFor(10ms);
            co_await std::move(pause);
        }
        auto settle = QCoro::sleepFor(20ms);
        co_await std::move(settle);
    }
    if (!self || replaced()) co_return;
    auto listener = _listenerReady;
    auto waiting = listener.wait(kConnectionWait);
    auto server = co_await std::move(waiting);
    if (!self || replaced()) co_return;
    if (!server || !*server) throw std::runtime_error("the engine control port is not bound");
    auto arg = QString::number((*server)->serverPort());

    // The one connection this start may take comes once its engine is launched; connections
    // an older start held go.
    awaiting_ = Awaiting::launch;
    closeHeld("that no engine start waits for");
    bool admin = false;
    if (helper_.checkIsAdmin) {
        auto checking = helper_.checkIsAdmin();
        admin = co_await std::move(checking);
        if (!self || replaced()) co_return;
    }
    if (admin) {
        bool started = false;
        if (helper_.startCoreByHelper) {
            // The helper's engine may dial before the helper answers.
            awaited_ = awaitedEngine(std::nullopt);
            awaiting_ = Awaiting::helperLaunch;
            auto starting = helper_.startCoreByHelper(arg);
            started = co_await std::move(starting);
        }
        // A newer start has closed what was held for this one.
        if (!self || replaced()) co_return;
        if (started) {
            coreLog(CoreLogLevel::info, "Core startup mode: service launch (Helper)");
            awaiting_ = Awaiting::engine;
            takeHeld();
            co_return;
        }
        awaiting_ = Awaiting::launch;
        closeHeld("that came while the helper service failed to start the engine");
    }
    if (!self) co_return;
    coreLog(CoreLogLevel::info, "Core startup mode: process launch (Process.start)");

    Completer<std::string> outcome;
    startOutcome_ = outcome;
    auto *process = new QProcess(this);
    process->setProgram(enginePath());
    process->setArguments({arg});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // The engine's own output, one log entry per line: what it says on stdout is information,
    // on stderr a warning. A chunk may end inside a line; the rest waits for the next chunk.
    auto outLines = std::make_shared<EngineOutputLines>(CoreLogLevel::info);
    auto errLines = std::make_shared<EngineOutputLines>(CoreLogLevel::warning);
    connect(process, &QProcess::readyReadStandardOutput, process,
            [process, outLines] { outLines->take(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, process,
            [process, errLines] { errLines->take(process->readAllStandardError()); });
    connect(process, &QProcess::errorOccurred, process, [outcome, process](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            outcome.complete("the engine could not be started: " + process->errorString().toStdString());
    });
    connect(process, &QProcess::finished, process, [outcome, process, outLines, errLines](int code, QProcess::ExitStatus) mutable {
        outLines->take(process->readAllStandardOutput());
        errLines->take(process->readAllStandardError());
        outLines->flush();
        errLines->flush();
        outcome.complete("the engine exited before it connected (exit code " + std::to_string(code) + ")");
        process->deleteLater();
    });
    _engineProcess = process;
    process->start();
    // The child's id is known as soon as it runs; from then on the one that holds the dialling
    // end is the engine.
    if (const auto child = static_cast<std::int64_t>(process->processId()); child > 0) {
        awaited_ = awaitedEngine(child);
        awaiting_ = Awaiting::engine;
    }

    auto connecting = outcome.wait(startTimeout_);
    auto result = co_await std::move(connecting);
    if (!self) co_return;
    if (replaced()) {
        // The newer start stopped this child through its shutdown; one still recorded here
        // would be ours alone, so it goes.
        if (_engineProcess == process) killEngineProcess();
        co_return;
    }
    startOutcome_.reset();
    if (result && result->empty()) co_return; // connected
    awaiting_ = Awaiting::nothing;
    if (_engineProcess == process) killEngineProcess();
    if (!result)
        throw std::runtime_error("the engine did not connect within " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(startTimeout_).count()) +
                                 " s");
    throw std::runtime_error(*result);
}

void CoreService::killEngineProcess() {
    auto process = _engineProcess;
    _engineProcess = nullptr;
    if (!process) return;
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    process->kill(); // `finished` follows and frees the object
}

QCoro::Task<bool> CoreService::shutdown(bool waitForEnd) {
    QPointer<CoreService> self(this);
    if (!isCompleted() && !_engineProcess) co_return false;
    auto attached = attached_;
    awaiting_ = Awaiting::nothing;
    closeHeld("that no engine start waits for");
    if (startOutcome_) startOutcome_->complete("the engine was stopped before it connected");
    auto dropping = _destroySocket();
    co_await std::move(dropping);
    if (!self) co_return true;
    _clearCompleter();
    if (helper_.stopCoreByHelper) {
        auto stopping = helper_.stopCoreByHelper();
        co_await std::move(stopping);
    }
    if (!self) co_return true;
    killEngineProcess();
    // The end of the connection that was attached, tracked on that connection itself, so
    // an end that came before this shutdown counts too; with no connection nothing is due.
    if (waitForEnd && attached) {
        auto ending = attached->ended.wait(kEndWait);
        co_await std::move(ending);
    }
    co_return true;
}

QCoro::Task<bool> CoreService::destroy() {
    QPointer<CoreService> self(this);
    auto listener = _listenerReady;
    auto waiting = listener.wait(kConnectionWait);
    auto server = co_await std::move(waiting);
    if (!self) co_return true;
    auto stopping = shutdown(false);
    co_await std::move(stopping);
    if (server && *server) (*server)->close();
    // What was refused since the last line about refusals is told now: the process may end
    // well within the window that would have told it.
    refusalLogTimer_.stop();
    logUnloggedRefusals();
    co_return true;
}

} // namespace novarel
