#pragma once
// The in-app log: newest entry at the top, brought up to date at most every 300 ms, following
// the newest entry until the user scrolls, narrowed by a search text and level keywords, and
// exported whole to a file.
#include "pages/tool_page_hooks.h"
#include "widgets/list/kept_rows.h"

#include <QFont>
#include <QHash>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class QAbstractButton;
class QListView;
class QPlainTextEdit;
class QPaintDevice;
class QPainter;
class QStackedWidget;

namespace novarel {

struct RowState;

class CommonScaffold;
class FadeRotationScaleBox;
class ScrollToEndBox;
class LogsFeed;
class WrappedText;
template <class T, class Key> class PointedList;

// The text colour of a level.
QColor logLevelColor(LogLevel level, const QWidget *context);

class LogsPage : public QWidget {
    Q_OBJECT
public:
    explicit LogsPage(ToolPageEnv env, QWidget *parent = nullptr);
    ~LogsPage() override;

    LogsFeed *feed() const { return feed_; }
    CommonScaffold *scaffold() const { return scaffold_; }
    QListView *list() const;
    QWidget *followButton() const;
    bool showsEmptyState() const;
    // Where a row's level chip stands, relative to the row.
    QRect levelChipRect(int row) const;
    QRect levelChipRect(const Log &log, int width) const;

    // The export action: the file picker, then "Export Success" when a file was saved.
    void handleExport();
    // Opens an entry whole, its text selectable, in a sheet.
    void openEntry(const Log &log);
    // Puts the current row's text on the clipboard.
    void copyCurrent() const;
    // How many lines of an entry's text the row leaves out (0 when it shows it whole).
    int hiddenLines(const Log &log, int width) const;
    // The kept pictures of the rows.
    KeptRows &keptRows() const { return keptRows_; }
    // How many entry texts this page has laid out and shaped.
    std::size_t textsShaped() const { return textsShaped_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // How an entry's text lies in a row: the height it takes and the lines left out.
    struct PayloadLayout {
        int height = 0;
        int hidden = 0;
        // Told from its characters' advances; shaped only once the row is painted.
        bool estimated = false;
    };
    // The advances of the printable ASCII characters in the entries' font, for telling a
    // one-line entry's height without shaping it.
    struct Advances {
        QFont font;
        int dpi = -1;
        std::array<qreal, 95> of{}; // negative: not in the font
        qreal em = 0;
        int line = 0;
    };

    // Shows the feed's entries; whether the rows changed.
    bool refresh();
    void paintRow(QPainter &p, const QRect &rect, const Log &log, const RowState &state) const;
    void paintRowAsIs(QPainter &p, const QRect &rect, const Log &log, const RowState &state) const;
    void rebuildFollowButton();
    int rowHeight(const Log &log, int width) const;
    PayloadLayout &payloadLayout(const Log &log, int width) const;
    // The layout of a row being painted, shaped if it was told from advances.
    const PayloadLayout &shownLayout(const Log &log, int width) const;
    PayloadLayout measurePayload(const QString &payload, int width) const;
    std::optional<int> oneLineHeight(std::string_view payload, int width) const;
    const WrappedText &wrappedPayload(const QPainter &p, const Log &log, int width) const;
    const WrappedText &shapedPayload(const QString &payload, int width, const QPaintDevice *device,
                                     Qt::LayoutDirection direction) const;
    // Keeps a text in the newer generation, the newer becoming the older when full.
    QHash<QString, std::shared_ptr<const WrappedText>>::const_iterator
    keepText(const QString &payload, std::shared_ptr<const WrappedText> text) const;

    ToolPageEnv env_;
    LogsFeed *feed_ = nullptr;
    CommonScaffold *scaffold_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    PointedList<Log, const Log *> *list_ = nullptr;
    FadeRotationScaleBox *follow_ = nullptr;
    state::Subscription watch_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Layouts = std::unordered_map<std::string, PayloadLayout, TextHash, std::equal_to<>>;
    mutable Layouts layouts_, oldLayouts_;
    using Texts = QHash<QString, std::shared_ptr<const WrappedText>>;
    mutable Texts texts_, oldTexts_;
    mutable std::size_t textsShaped_ = 0;
    mutable int textsWidth_ = -1;
    mutable int layoutsWidth_ = -1;
    mutable Advances advances_;
    mutable bool relayoutQueued_ = false;
    ScrollToEndBox *toEnd_ = nullptr;
    mutable KeptRows keptRows_;
    mutable std::string rowKey_;
};

// One entry whole: its level and time, its text selectable to the last line, and a button
// that copies the text.
class LogEntryView : public QWidget {
    Q_OBJECT
public:
    explicit LogEntryView(const Log &log, QWidget *parent = nullptr);
    QPlainTextEdit *text() const { return text_; }
    QAbstractButton *copyButton() const { return copy_; }

private:
    QPlainTextEdit *text_ = nullptr;
    QAbstractButton *copy_ = nullptr;
};

} // namespace novarel
