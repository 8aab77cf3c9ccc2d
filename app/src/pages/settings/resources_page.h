#pragma once
// The geo data resources page ("/resources"): the four geo data files with their size, age and
// download address; each address can be changed and each file downloaded again.
#include "state/cell.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace novarel {

struct _GeoItem {
    QString label;
    std::string key;
    QString fileName;
};
const std::array<_GeoItem, 4> &geoItems();

// The file line of a geo data file: size and age, or none when it cannot be read.
std::optional<QString> geoFileLine(const QString &path);

class _GeoDataListItem : public QWidget {
    Q_OBJECT
public:
    _GeoDataListItem(state::Container &cells, _GeoItem item, QWidget *parent = nullptr);
    bool isUpdating() const { return _isUpdating; }
    void _handleUpdateGeoDataItem();
    void _updateUrl();
    // Writes a new address for the row's key; false (and a message) when it is no URL.
    bool applyUrl(const QString &url);
    QString address() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    state::Container &cells_;
    _GeoItem item_;
    bool _isUpdating = false;
    QVBoxLayout *layout_;
    QWidget *content_ = nullptr;
    state::Subscription urlWatch_;
};

class ResourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit ResourcesPage(state::Container &cells, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    state::Container &cells_;
    QWidget *scaffold_ = nullptr;
};

} // namespace novarel
