/*
 * Declares a page made of a title and a macro that derives named pages from it.
 */
#pragma once
// The routed screens whose content is not built yet: each shows only its title.
#include <QWidget>

namespace novarel {

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
};

// #Name turns the argument into text: NOVAREL_PLACEHOLDER_PAGE(Foo) defines class Foo with "Foo"
// as both title and object name. The subclasses carry no Q_OBJECT, so the object name is what
// tells them apart at run time.
#define NOVAREL_PLACEHOLDER_PAGE(Name)                                                                                 \
    class Name : public PlaceholderPage {                                                                              \
    public:                                                                                                            \
        explicit Name(QWidget *parent = nullptr) : PlaceholderPage(QStringLiteral(#Name), parent) {                    \
            setObjectName(QStringLiteral(#Name));                                                                      \
        }                                                                                                              \
    };


#undef NOVAREL_PLACEHOLDER_PAGE

} // namespace novarel
