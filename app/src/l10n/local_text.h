#pragma once
// A text that is shown in the app's language: read again whenever it is shown anew, so an
// open dialog or sheet that holds one follows a change of language as a page does. Text
// that comes from outside (a panel's message, a host name) is held as it came.

#include <QString>

#include <concepts>
#include <functional>
#include <utility>

namespace novarel {

class AppLocalizations;
// One text of the catalogue without arguments: `&AppLocalizations::back`.
using CatalogueText = QString (AppLocalizations::*)() const;

class LocalText {
public:
    LocalText() = default;
    // A text of the catalogue: LocalText(&AppLocalizations::tip).
    LocalText(CatalogueText text);
    // A text built from the catalogue, built again in each language:
    // LocalText([] { return appLocalizations().deleteTip(appLocalizations().rule()); }).
    template <class F>
        requires(std::invocable<F &> && std::convertible_to<std::invoke_result_t<F &>, QString> &&
                 !std::convertible_to<F, QString> && !std::same_as<std::decay_t<F>, LocalText>)
    explicit LocalText(F read) : read_(std::move(read)) {}

    // A text that is the same in every language: what came from outside. A catalogue text
    // given this way stays in the language it was read in; give the accessor instead.
    static LocalText fixed(QString text);
    LocalText(QString text) : LocalText(fixed(std::move(text))) {}

    // The text in the language in use now.
    QString text() const { return read_ ? read_() : QString(); }
    bool isNull() const { return !read_; }

private:
    std::function<QString()> read_;
};

} // namespace novarel
