// The proxies page under a profile of 5,000 proxies in 50 groups, each figure beside the same
// figure for an empty profile: the switch to the page (built in the window, laid out and first
// painted), one scroll frame of the tab grid and of the list (a whole repaint, and a real
// step), a storm of 1,000 delay results in one second (the share of one core, and how many
// cards were repainted), and the resident memory with the page shown.
#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "pages/proxies/proxies_page.h"
#include "providers/app.h"
#include "providers/config.h"
#include "providers/container.h"
#include "providers/state.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace novarel;

namespace {

std::string nameOf(const char *prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
}

List<Group> makeGroups(int proxies) {
    std::vector<Group> groups;
    const int perGroup = 100;
    for (int g = 0; g * perGroup < proxies; ++g) {
        std::vector<Proxy> members;
        for (int i = 0; i < perGroup && g * perGroup + i < proxies; ++i)
            members.push_back(Proxy({.name = nameOf("node-", g * perGroup + i), .type = "Shadowsocks"}));
        groups.push_back(Group({.type = GroupType::Selector, .all = List<Proxy>(members), .now = members.front().name(),
                                .hidden = false, .name = nameOf("Group ", g)}));
    }
    return List<Group>(groups);
}

struct Fixture {
    std::unique_ptr<state::Container> cells;
    ProxyScreensEnv env;
    explicit Fixture(int proxies, ProxiesType type) {
        cells = std::make_unique<state::Container>(std::vector<state::Seed>{}, qtScheduler());
        env.cells = cells.get();
        cells->notifier(viewSizeProvider).setValue(ViewSize({.width = 1280, .height = 800}));
        cells->notifier(groupsProvider).setValue(makeGroups(proxies));
        Set<std::string> unfolded;
        std::vector<std::string> names;
        for (const auto &g : cells->read(groupsProvider)) names.push_back(g.name());
        cells->notifier(profilesProvider)
            .put(Profile({.id = 1, .autoUpdateDuration = Duration::days(1), .unfoldSet = TextSet(names)}));
        cells->notifier(currentProfileIdProvider).setValue(1);
        cells->notifier(proxiesStyleSettingProvider).update([type](const ProxiesStyleProps &p) { return p.copyWith({.type = type}); });
    }
};

void settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// Counts the paints in the window, and those of the cards.
class PaintCount : public QObject {
public:
    int paints = 0;
    int cardPaints = 0;
    QObject *cards = nullptr;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (watched == cards) ++cardPaints;
        }
        return false;
    }
};

// Opening the page as the app opens it: built into the window already on screen (the shell's
// page stack is a stacked layout on a widget inside it), laid out, and painted into that
// window's backing store: the first frame the user sees, cards included. A stack laid on the
// window itself would have the toolkit paint the window twice.
void BM_ProxiesPageFirstFrame(benchmark::State &state) {
    const int proxies = static_cast<int>(state.range(0));
    Fixture fixture(proxies, state.range(1) ? ProxiesType::list : ProxiesType::tab);
    QWidget window;
    auto *frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    auto *host = new QWidget;
    frame->addWidget(host);
    auto *stack = new QStackedLayout(host);
    window.resize(1280, 800);
    window.show();
    settle();
    PaintCount count;
    qApp->installEventFilter(&count);
    double paints = 0;
    for (auto _ : state) {
        auto *page = new ProxiesPage(fixture.env);
        count.cards = page->cardsView() ? page->cardsView()->viewport() : nullptr;
        const int before = count.paints;
        const int cardsBefore = count.cardPaints;
        stack->addWidget(page);
        stack->setCurrentWidget(page);
        settle();
        state.PauseTiming();
        paints += count.paints - before;
        const bool painted = count.paints != before && (proxies == 0 || count.cardPaints != cardsBefore);
        count.cards = nullptr;
        delete page;
        settle();
        if (!painted) {
            state.SkipWithError("the page was not painted");
            break;
        }
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&count);
    state.counters["proxies"] = static_cast<double>(proxies);
    state.counters["paints"] = paints / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ProxiesPageFirstFrame)->Args({0, 0})->Args({5000, 0})->Args({0, 1})->Args({5000, 1})->Unit(benchmark::kMillisecond);

// The same page made as a window of its own and grabbed: every iteration also pays a new
// top-level window, its backing store and a picture of it, 4 MB each at 1280 x 800, and the
// figure follows how the C library hands such blocks back and takes them again.
void BM_ProxiesPageFirstFrameInNewWindow(benchmark::State &state) {
    Fixture fixture(static_cast<int>(state.range(0)), state.range(1) ? ProxiesType::list : ProxiesType::tab);
    for (auto _ : state) {
        auto page = std::make_unique<ProxiesPage>(fixture.env);
        page->resize(1280, 800);
        page->show();
        settle();
        page->grab();
        state.PauseTiming();
        page.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["proxies"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ProxiesPageFirstFrameInNewWindow)->Args({5000, 0})->Args({5000, 1})->Unit(benchmark::kMillisecond);

// One frame of a fling through the grid (tab) or the list, 24 px further: painted whole at
// once, or as a real scroll step paints it (the painted cards move and only the strip that
// comes into view, and in the list the pinned header, is painted).
void scrollBy24(benchmark::State &state, bool wholeRepaint) {
    Fixture fixture(static_cast<int>(state.range(0)), state.range(1) ? ProxiesType::list : ProxiesType::tab);
    ProxiesPage page(fixture.env);
    page.resize(1280, 800);
    page.show();
    settle();
    auto *bar = page.cardsView()->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + 24;
        bar->setValue(next > bar->maximum() ? 0 : next);
        if (wholeRepaint) page.cardsView()->viewport()->repaint();
        else settle();
    }
    state.counters["content_px"] = static_cast<double>(bar->maximum());
}

void BM_ProxiesScrollFrame(benchmark::State &state) { scrollBy24(state, true); }
BENCHMARK(BM_ProxiesScrollFrame)->Args({0, 0})->Args({5000, 0})->Args({0, 1})->Args({5000, 1})->Unit(benchmark::kMillisecond);

void BM_ProxiesScrollStep(benchmark::State &state) { scrollBy24(state, false); }
BENCHMARK(BM_ProxiesScrollStep)->Args({5000, 0})->Args({5000, 1})->Unit(benchmark::kMillisecond);

// 1,000 delay results as they would arrive in one second, spread over every proxy: the CPU
// they cost on the main thread (the share of one core) with the list page shown.
void BM_ProxiesDelayStorm(benchmark::State &state) {
    const int proxies = static_cast<int>(state.range(0));
    Fixture fixture(proxies, ProxiesType::list);
    ProxiesPage page(fixture.env);
    page.resize(1280, 800);
    page.show();
    settle();
    const std::string url = fixture.cells->read(runtimeTestUrlProvider);
    std::int64_t round = 1;
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        for (int i = 0; i < 1000; ++i) {
            const int target = proxies ? (i * 7) % proxies : i;
            fixture.cells->notifier(delayDataSourceProvider)
                .setDelay(Delay({.name = nameOf("node-", target), .url = url, .value = 40 + (round + i) % 500}));
        }
        settle();
        cpu += threadCpuSeconds() - before;
        ++round;
    }
    state.counters["core_share_1000_per_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProxiesDelayStorm)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The resident memory with the page shown (the list, every group unfolded).
void BM_ProxiesResidentMemory(benchmark::State &state) {
    Fixture fixture(static_cast<int>(state.range(0)), ProxiesType::list);
    ProxiesPage page(fixture.env);
    page.resize(1280, 800);
    page.show();
    settle();
    page.grab();
    for (auto _ : state) benchmark::DoNotOptimize(page.cardsView()->plan().contentHeight);
    state.counters["resident_MB"] = residentMegabytes();
}
BENCHMARK(BM_ProxiesResidentMemory)->Arg(0)->Arg(5000)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppLocalizations::load(Locale::fromTag(QStringLiteral("en")));
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

