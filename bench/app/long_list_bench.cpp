// The long-list view under load: a 5,000-row list scrolled by a few pixels per frame (the
// main-thread time of one frame: the scroll, the paint of the visible rows and the flush),
// and one row of the 5,000 changed per update, as 1,000 updates a second would arrive (the
// time of one update: the keyed comparison, the signal and the repaint of that row).
#include "common/color/color_scheme.h"
#include "models/collections.h"
#include "widgets/list/long_list.h"
#include "widgets/style/paint_kit.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace novarel;

namespace {

struct Row {
    std::string id;
    std::string host;
    std::string chain;
    std::int64_t download = 0;
    std::int64_t upload = 0;
    bool operator==(const Row &) const = default;
};

std::vector<Row> makeRows(int count) {
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        rows.push_back({"conn-" + std::to_string(i), "host-" + std::to_string(i) + ".example.com:443",
                        "Proxy / node-" + std::to_string(i % 40), i * 1024LL, i * 64LL});
    }
    return rows;
}

// A two-line row as a screen would paint it: state layer, title, subtitle and a figure.
void paintRow(QPainter &p, const QRect &r, const Row &row, const RowState &state) {
    const auto &theme = ThemeHost::current();
    paintStateLayer(p, r, 0, QColor::fromRgba(theme.scheme.onSurface), state);
    p.setPen(QColor::fromRgba(theme.scheme.onSurface));
    p.setFont(theme.text.bodyLarge);
    p.drawText(r.adjusted(16, 8, -96, -r.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(row.host));
    p.setPen(QColor::fromRgba(theme.scheme.onSurfaceVariant));
    p.setFont(theme.text.bodyMedium);
    p.drawText(r.adjusted(16, r.height() / 2, -96, -8), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(row.chain));
    p.drawText(r.adjusted(r.width() - 88, 0, -16, 0), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(row.download / 1024) + QStringLiteral(" KB"));
}

std::unique_ptr<LongList<Row>> makeList(int count) {
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    auto list = std::make_unique<LongList<Row>>([](const Row &r) { return std::string_view(r.id); },
                                                [](const Row &r) { return QString::fromStdString(r.host); },
                                                RowPainter<Row>{.paint = paintRow, .rowHeight = 64, .heightOf = {}});
    list->resize(480, 800);
    list->rows().setRows(List<Row>(makeRows(count)));
    list->show();
    QApplication::processEvents();
    return list;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
}

// One frame of a fling: 24 px further (wrapping), painted at once.
void BM_LongListScrollFrame(benchmark::State &state) {
    auto list = makeList(static_cast<int>(state.range(0)));
    auto *bar = list->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + 24;
        bar->setValue(next > bar->maximum() ? 0 : next);
        list->viewport()->repaint();
    }
    state.counters["rows"] = static_cast<double>(list->rows().count());
}
BENCHMARK(BM_LongListScrollFrame)->Arg(5000)->Unit(benchmark::kMillisecond);

// One update with one changed row among the visible ones; at 1,000 updates a second the
// share of one core is the time of one update times 1,000.
void BM_LongListOneRowUpdate(benchmark::State &state) {
    auto list = makeList(static_cast<int>(state.range(0)));
    std::vector<Row> rows = makeRows(static_cast<int>(state.range(0)));
    std::size_t k = 0;
    double cpu = 0;
    List<Row> previous;
    for (auto _ : state) {
        // The cell builds the new list and drops the old one; that is its cost, not the
        // view's, so it happens outside the measured time.
        state.PauseTiming();
        previous = List<Row>();
        rows[k % 10].download += 4096;
        ++k;
        List<Row> next(rows);
        previous = list->rows().rows();
        state.ResumeTiming();
        const double before = threadCpuSeconds();
        list->rows().setRows(std::move(next));
        settle();
        cpu += threadCpuSeconds() - before;
    }
    // CPU seconds of one update times 1,000 updates a second: the share of one core.
    state.counters["core_share_at_1000_per_s"] = cpu / static_cast<double>(state.iterations()) * 1000.0;
}
BENCHMARK(BM_LongListOneRowUpdate)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
