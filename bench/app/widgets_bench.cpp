// The shared components under load: one frame of a page frame whose body is a 1,000-row
// list painted by the row delegate, scrolled by one page, beside a plain QListView of the
// same rows; and one frame of the container transform.
#include "common/color/color_scheme.h"
#include "l10n/app_localizations.h"
#include "widgets/animation/open_container.h"
#include "widgets/list/list_item_delegate.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace novarel;

namespace {

// Measures the cost of drawing one window frame into an image, for a delegate-painted list inside
// a page frame, for a plain list view, and for a container transition. The cases draw their rows
// from the same model builder, and the two list cases share one scroll-and-render loop, so their
// difference comes from the widgets. The caller keeps the returned model alive for as long as a
// view uses it, since a view does not own its model.
std::unique_ptr<QStandardItemModel> rows(int count) {
    auto model = std::make_unique<QStandardItemModel>();
    for (int i = 0; i < count; ++i) {
        auto *item = new QStandardItem(QStringLiteral("proxy-%1.example.com:443").arg(i));
        item->setToolTip(QStringLiteral("DomainSuffix  ·  %1 ms").arg(40 + i % 300));
        model->appendRow(item);
    }
    return model;
}

// Scrolls the list one page further (wrapping at the end) and renders the whole window once.
void frames(benchmark::State &state, QWidget *window, QListView *list) {
    // The image takes the window's current size, so callers resize before calling; reusing it
    // keeps allocation out of the timing.
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    auto *bar = list->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        // A step that would pass the end goes back to the top: with a maximum of 970 and a page
        // step of 30, 960 leads to 990 and so to 0.
        bar->setValue(next > bar->maximum() ? 0 : next);
        QPainter p(&frame);
        window->render(&p);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["rows"] = list->model()->rowCount();
}

void BM_PageFrameDelegateList(benchmark::State &state) {
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    auto model = rows(1000);
    auto *list = new QListView();
    list->setUniformItemSizes(true);
    list->setModel(model.get());
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    list->setItemDelegate(new ListItemDelegate({}, list));
    list->setFrameShape(QFrame::NoFrame);
    CommonScaffoldProps props;
    props.title = QStringLiteral("Connections");
    props.body = list;
    CommonScaffold frame(props);
    frame.resize(680, 580);
    frame.show();
    // Runs the pending show and layout events first, so that the scroll range is settled before
    // the loop reads it.
    QApplication::processEvents();
    frames(state, &frame, list);
}

// The baseline keeps the same row count and window size but leaves the view its default delegate.
void BM_PlainListView(benchmark::State &state) {
    auto model = rows(1000);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *list = new QListView();
    list->setUniformItemSizes(true);
    list->setModel(model.get());
    layout->addWidget(list);
    window.resize(680, 580);
    window.show();
    QApplication::processEvents();
    frames(state, &window, list);
}

void BM_OpenContainerFrame(benchmark::State &state) {
    ThemeHost::set(generateColorScheme(0xFF6750A4u, false, SchemeVariant::tonalSpot), 1.0);
    QWidget closed;
    closed.resize(600, 56);
    auto *page = new QWidget();
    auto *pageLayout = new QVBoxLayout(page);
    auto model = rows(50);
    auto *list = new QListView();
    list->setModel(model.get());
    list->setItemDelegate(new ListItemDelegate({}, list));
    pageLayout->addWidget(list);
    ContainerTransition transition(&closed, page);
    transition.resize(680, 580);
    transition.setBeginRect(QRectF(40, 200, 600, 56));
    // Set once before the loop, so the iterations repeat the same intermediate frame and their
    // times are comparable.
    transition.animation().setValue(0.5);
    QImage frame(transition.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        transition.paintFrame(p);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

} // namespace

BENCHMARK(BM_PageFrameDelegateList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainListView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenContainerFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
