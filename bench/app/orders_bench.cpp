// The order list with many orders: showing 5,000 orders at once (the rows set, the window
// rendered), one scroll frame (a wheel step's worth of pixels, the window rendered), and one
// changed order among 5,000 (the keyed diff and the repaint of its card).
#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "pages/orders/order_pages.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

using namespace novarel;

namespace {

// Builds `count` orders plus a closing row without one. The rows depend only on the arguments, so
// two calls that differ in `changed` give lists that differ in that order's status alone; the
// default -1 matches no index and cancels nothing.
List<OrderRow> orders(int count, int changed = -1) {
    std::vector<OrderRow> rows;
    rows.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        Order order;
        // Adding 100000 keeps the suffix six digits wide, so index 42 gives 2026010100100042 and
        // each order has its own number.
        order.tradeNo = "2026010100" + std::to_string(100000 + i);
        order.status = i == changed ? OrderStatus::cancelled : (i % 5 == 0 ? OrderStatus::pending : OrderStatus::completed);
        order.totalAmount = 1000 + i;
        order.createdAt = 1767225600 + i;
        order.plan = Plan{};
        order.plan->name = "Plan " + std::to_string(i % 7);
        rows.push_back({order, QStringLiteral("¥")});
    }
    rows.push_back({std::nullopt, QString()});
    return List<OrderRow>(std::move(rows));
}

// Draws the whole widget into `frame`, which callers size to the list. The painter ends with this
// scope, leaving the image free for the next frame.
void render(QWidget &window, QImage &frame) {
    QPainter p(&frame);
    window.render(&p);
}

// The rows are built once, before timing. Every iteration pays for a new list and image, and for
// tearing them down.
void BM_ShowFiveThousandOrders(benchmark::State &state) {
    const List<OrderRow> rows = orders(5000);
    for (auto _ : state) {
        OrderList list([](const Order &, OrderAction) {});
        list.resize(800, 800);
        list.show();
        QImage frame(list.size(), QImage::Format_ARGB32_Premultiplied);
        list.rows().setRows(rows);
        QApplication::processEvents();
        render(list, frame);
    }
}

void BM_ScrollFrameOfFiveThousandOrders(benchmark::State &state) {
    OrderList list([](const Order &, OrderAction) {});
    list.resize(800, 800);
    list.show();
    list.rows().setRows(orders(5000));
    // Handles the pending events before the loop, so the initial showing is not counted as a
    // scroll frame.
    QApplication::processEvents();
    QImage frame(list.size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = list.verticalScrollBar();
    int step = 120;
    for (auto _ : state) {
        // Turns round at either end: with a maximum of 1000 and the bar at 960, 1080 would
        // overshoot, so the step becomes -120 and the bar goes to 840.
        if (bar->value() + step > bar->maximum() || bar->value() + step < 0) step = -step;
        bar->setValue(bar->value() + step);
        QApplication::processEvents();
        render(list, frame);
    }
    state.counters["rows"] = list.model()->rowCount();
}

void BM_OneChangedOrderAmongFiveThousand(benchmark::State &state) {
    OrderList list([](const Order &, OrderAction) {});
    list.resize(800, 800);
    list.show();
    const List<OrderRow> plain = orders(5000);
    // Index 2 is not a multiple of 5, so its status goes from completed to cancelled.
    const List<OrderRow> changed = orders(5000, 2);
    list.rows().setRows(plain);
    QApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        // Starts with `changed`, as `plain` is already shown, then alternates; setting the same
        // list twice would leave no difference to find.
        list.rows().setRows(flip ? plain : changed);
        flip = !flip;
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_ShowFiveThousandOrders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrameOfFiveThousandOrders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneChangedOrderAmongFiveThousand)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
