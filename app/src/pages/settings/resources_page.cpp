/*
 * Shows one row for each entry of the geo file table, stacked in a scaffold with dividers between
 * them. A row reads its address from the patch config cell and its file line from disk, and
 * redraws by replacing its whole content widget. An edit runs from the chip through the dialog to
 * applyUrl, which only writes the cell; the row's listener on that cell then does the redraw.
 * Downloads and dialogs run as detached coroutines that hold the row through a QPointer, because
 * the row may be gone when they resume.
 */
#include "pages/settings/resources_page.h"
#include "common/detach.h"

#include "common/detach.h"
#include "common/record_desc.h"
#include "controller/app_hooks.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/settings/setting_item.h"
#include "pages/settings/settings_ops.h"
#include "pages/settings/validators.h"
#include "providers/config.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/tags.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace novarel {

using namespace settings;

namespace {

// Sizes shared by the rows and the edit dialog. The busy ring is a square, so one number serves
// for its width and height.
struct ResourcesPageStyle {
    int itemPaddingLeft = tokens::space::lg;
    int itemPaddingRight = tokens::space::xxl;
    int itemPaddingY = tokens::space::md;
    int lineGap = tokens::space::xs;
    int actionSpacing = tokens::space::sm;
    int actionGap = tokens::space::xs; // between the dialog's Reset and Submit
    int busySize = 30;
};
const ResourcesPageStyle kResourcesPageStyle{};

// Goes through the JSON form so that a key string can pick the field. A missing key or a value
// that is not a string gives an empty string, which callers treat as no address.
std::string urlOf(const GeoXUrl &urls, const std::string &key) {
    const Json json = urls.toJson();
    if (json.contains(key) && json[key].is_string()) return json[key].get<std::string>();
    return {};
}

// Plain text format keeps Qt from reading markup into an address or label; word wrap lets a long
// address take several lines.
QLabel *styledPlainLabel(const QString &text, const QFont &font, const QColor &color) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Edits one download address; closes with the text, or with the default address on Reset.
class _UpdateGeoUrlFormDialog : public CommonDialog {
public:
    // Creates the field before delegating, because the private constructor must pass the same
    // pointer to the base class as content and keep it in field_.
    _UpdateGeoUrlFormDialog(const QString &title, const QString &url, std::optional<QString> defaultValue)
        : _UpdateGeoUrlFormDialog(title, new OutlinedField(url, 5), url, std::move(defaultValue)) {}

private:
    // The base class is initialised before the members, so actions() still sees defaultValue
    // before it is moved into defaultValue_.
    _UpdateGeoUrlFormDialog(const QString &title, OutlinedField *field, const QString &url,
                            std::optional<QString> defaultValue)
        : CommonDialog(CommonDialogProps{title, field, actions(url, defaultValue), std::nullopt}), field_(field),
          defaultValue_(std::move(defaultValue)) {
        setObjectName(QStringLiteral("_UpdateGeoUrlFormDialog"));
        field_->editor()->setAccessibleName(title);
        // The buttons were made in the static actions(), which has no dialog to connect to, so
        // they are found again here by object name. Changing a name in one place only would leave
        // that button without effect.
        for (auto *button : findChildren<QAbstractButton *>()) {
            // The reset button exists only when a default was given, so the dereference has a
            // value whenever this runs.
            if (button->objectName() == QStringLiteral("reset"))
                connect(button, &QAbstractButton::clicked, this, [this] { closeDialog(this, *defaultValue_); });
            if (button->objectName() == QStringLiteral("submit"))
                connect(button, &QAbstractButton::clicked, this, [this] { handleUpdate(); });
        }
        connect(field_, &OutlinedField::submitted, this, [this] { handleUpdate(); });
    }

    // Reset is offered only when it would change something: with no default, or with a default
    // equal to the current address, Submit is the only button.
    static QList<QWidget *> actions(const QString &url, const std::optional<QString> &defaultValue) {
        QList<QWidget *> out;
        if (defaultValue && *defaultValue != url) {
            auto *reset = new TextButton(&AppLocalizations::reset);
            reset->setObjectName(QStringLiteral("reset"));
            out << reset;
            auto *gap = new QWidget();
            gap->setFixedWidth(kResourcesPageStyle.actionGap);
            out << gap;
        }
        auto *submit = new TextButton(&AppLocalizations::submit);
        submit->setObjectName(QStringLiteral("submit"));
        out << submit;
        return out;
    }

    // Empty text leaves the dialog open. Other text is passed on unchecked, since applyUrl does
    // the URL check after the dialog has closed.
    void handleUpdate() {
        const QString text = field_->text();
        if (text.isEmpty()) return;
        closeDialog(this, text);
    }

    OutlinedField *field_;
    std::optional<QString> defaultValue_;
};

} // namespace

// The label is also the type passed to the download, the key picks the address in the config, and
// the file name is looked up in the home directory. For example, the MMDB row reads the address
// under "mmdb" and checks GEOIP.metadb on disk.
const std::array<_GeoItem, 4> &geoItems() {
    static const std::array<_GeoItem, 4> items{{
        {QStringLiteral("GEOIP"), "geoip", QStringLiteral("GEOIP.dat")},
        {QStringLiteral("GEOSITE"), "geosite", QStringLiteral("GEOSITE.dat")},
        {QStringLiteral("MMDB"), "mmdb", QStringLiteral("GEOIP.metadb")},
        {QStringLiteral("ASN"), "asn", QStringLiteral("ASN.mmdb")},
    }};
    return items;
}

// A directory with the right name counts as no file as well. The time is passed as milliseconds
// since the epoch to get from Qt's date type to the one FileInfo takes.
std::optional<QString> geoFileLine(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) return std::nullopt;
    const FileInfo record({.size = info.size(),
                           .lastModified = DateTime::fromMillisecondsSinceEpoch(info.lastModified().toMSecsSinceEpoch())});
    return QString::fromStdString(FileInfoExt::desc(record));
}

// ---- Row ----

_GeoDataListItem::_GeoDataListItem(state::Container &cells, _GeoItem item, QWidget *parent)
    : QWidget(parent), cells_(cells), item_(std::move(item)), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("_GeoDataListItem_") + item_.label);
    setAccessibleName(item_.label);
    layout_->setContentsMargins(kResourcesPageStyle.itemPaddingLeft, kResourcesPageStyle.itemPaddingY,
                                kResourcesPageStyle.itemPaddingRight, kResourcesPageStyle.itemPaddingY);
    QPointer<_GeoDataListItem> self(this);
    // The selector gets its own copy of the key, so it does not reach into the row.
    const std::string key = item_.key;
    // Selects this row's address alone, so the row follows its own key and not the rest of the
    // config.
    urlWatch_ = cells_.listen(
        state::select(patchClashConfigProvider, [key](const ClashConfig &c) { return urlOf(c.geoXUrl(), key); }),
        [self](const std::string &) {
            if (self) self->rebuild();
        });
    rebuild();
}

// Reads the cell on each call; the row keeps no copy of the address that could go stale.
QString _GeoDataListItem::address() const {
    return QString::fromStdString(urlOf(cells_.read(patchClashConfigProvider).geoXUrl(), item_.key));
}

// The chips hold text already translated when they were built, so a new language needs a full
// rebuild.
void _GeoDataListItem::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild();
}

void _GeoDataListItem::rebuild() {
    // A rebuild can start from a click on a chip inside content_, so the old widget is only hidden
    // now and deleted later from the event loop. Deleting it at once would destroy the chip while
    // its handler is still running.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kResourcesPageStyle.lineGap);
    const auto &text = textTheme(this);
    const auto &scheme = colorScheme(this);
    column->addWidget(styledPlainLabel(item_.label, text.bodyLarge, QColor::fromRgba(scheme.onSurface)));
    const QString home = settingsOps().homeDir ? settingsOps().homeDir() : QString();
    const auto line = geoFileLine(QDir(home).filePath(item_.fileName));
    // A single space stands in for a missing file line, so the label still takes up a line of
    // text.
    auto *fileLine = styledPlainLabel(line.value_or(QStringLiteral(" ")), text.bodyMedium,
                                      QColor::fromRgba(scheme.onSurface));
    fileLine->setObjectName(QStringLiteral("fileLine"));
    column->addWidget(fileLine);
    QColor light = QColor::fromRgba(scheme.onSurfaceVariant);
    light.setAlphaF(0.8);
    auto *url = styledPlainLabel(address(), text.bodyMedium, light);
    url->setObjectName(QStringLiteral("address"));
    column->addWidget(url);
    auto *actions = new QHBoxLayout();
    actions->setSpacing(kResourcesPageStyle.actionSpacing);
    QPointer<_GeoDataListItem> self(this);
    auto *edit = new CommonChip(CommonChipProps{appLocalizations().edit(),
                                                [self] {
                                                    if (self) self->_updateUrl();
                                                },
                                                ChipType::action, std::string("edit"), std::nullopt});
    edit->setObjectName(QStringLiteral("edit"));
    edit->setAccessibleName(appLocalizations().edit() + QLatin1Char(' ') + item_.label);
    actions->addWidget(edit);
    // While a download runs, the ring takes the place of the sync chip, so the row offers nothing
    // to start a second one with.
    if (_isUpdating) {
        auto *ring = new CommonCircleLoading();
        ring->setFixedSize(kResourcesPageStyle.busySize, kResourcesPageStyle.busySize);
        ring->setObjectName(QStringLiteral("updating"));
        actions->addWidget(ring);
    } else {
        auto *sync = new CommonChip(CommonChipProps{appLocalizations().sync(),
                                                    [self] {
                                                        if (self) self->_handleUpdateGeoDataItem();
                                                    },
                                                    ChipType::action, std::string("sync"), std::nullopt});
        sync->setObjectName(QStringLiteral("sync"));
        sync->setAccessibleName(appLocalizations().sync() + QLatin1Char(' ') + item_.label);
        actions->addWidget(sync);
    }
    actions->addStretch(1);
    column->addLayout(actions);
    layout_->addWidget(content_);
}

// Sets the flag and redraws before the work starts, then clears it and redraws when the work ends
// or throws. A call during a running download returns at once.
void _GeoDataListItem::_handleUpdateGeoDataItem() {
    if (_isUpdating) return;
    _isUpdating = true;
    rebuild();
    QPointer<_GeoDataListItem> self(this);
    // Copied out of the row up front, because the download may outlast it.
    const std::string type = item_.label.toStdString();
    const std::string name = item_.fileName.toStdString();
    detach([self, type, name]() -> QCoro::Task<void> {
        std::string error;
        try {
            if (settingsOps().updateGeoData) {
                auto updating = settingsOps().updateGeoData(type, name);
                error = co_await updating;
            }
        } catch (const std::exception &e) {
            // An empty error means success below, so an exception without a message gets a fixed
            // text.
            error = e.what();
            if (error.empty()) error = "update failed";
        }
        // The row is made usable again before the report is awaited, so an open message does not
        // keep the ring turning. The report itself does not need the row and is made even if the
        // row is gone.
        if (self) {
            self->_isUpdating = false;
            self->rebuild();
        }
        if (!error.empty() && settingsOps().reportFailure) {
            auto reporting = settingsOps().reportFailure(QString::fromStdString(error));
            co_await reporting;
        }
    });
}

// On a bad address the message is shown in a detached task, so false is returned without waiting
// for the user to close it.
bool _GeoDataListItem::applyUrl(const QString &url) {
    if (!isUrl(url)) {
        ShowMessageOptions options;
        options.title = item_.label;
        options.context = this;
        detach([options]() -> QCoro::Task<void> {
            auto shown = GlobalState::instance().showMessage(
                {MessageText{MessageText::Style::plain, QStringLiteral("Invalid url")}}, options);
            co_await shown;
        });
        return false;
    }
    const std::string key = item_.key;
    const std::string value = url.toStdString();
    // Changes one key in the JSON form and builds the record again from it, so the other addresses
    // carry over. With key "asn", only the ASN address is replaced.
    writeCell(cells_, patchClashConfigProvider, [&](const ClashConfig &c) {
        Json json = c.geoXUrl().toJson();
        json[key] = value;
        return c.copyWith({.geoXUrl = GeoXUrl::safeFormJson(json)});
    });
    return true;
}

void _GeoDataListItem::_updateUrl() {
    const QString current = address();
    // An empty default is turned into no default, which keeps the dialog from offering a Reset to
    // nothing.
    const QString defaultUrl = QString::fromStdString(urlOf(defaultGeoXUrl(), item_.key));
    QPointer<_GeoDataListItem> self(this);
    auto *dialog = new _UpdateGeoUrlFormDialog(item_.label, current,
                                               defaultUrl.isEmpty() ? std::nullopt : std::optional<QString>(defaultUrl));
    detach([self, dialog, current]() -> QCoro::Task<void> {
        ShowCommonDialogOptions options;
        options.context = self.data();
        auto shown = GlobalState::instance().showCommonDialog(dialog, options);
        const std::optional<QVariant> result = co_await shown;
        const auto url = resultAs<QString>(result);
        // Nothing is written when the dialog closed without a text, when the text is unchanged, or
        // when the row has been destroyed meanwhile. The last check must come before self is used.
        if (!url || *url == current || !self) co_return;
        self->applyUrl(*url);
    });
}

// ---- Page ----

ResourcesPage::ResourcesPage(state::Container &cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("ResourcesPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must follow the creation of the layout, because rebuild adds the scaffold through layout().
    rebuild();
}

// Only the title is renewed here; the rows handle the language change themselves, so a running
// download keeps its row and its flag.
void ResourcesPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && scaffold_)
        static_cast<CommonScaffold *>(scaffold_)->setTitle(appLocalizations().resources());
}

void ResourcesPage::rebuild() {
    QList<QWidget *> rows;
    for (const auto &item : geoItems()) rows << new _GeoDataListItem(cells_, item);
    CommonScaffoldProps props;
    props.title = appLocalizations().resources();
    // Four rows become seven widgets, with three dividers between them.
    props.body = generateListView(flatRows(rows));
    scaffold_ = new CommonScaffold(std::move(props));
    layout()->addWidget(scaffold_);
}

} // namespace novarel
