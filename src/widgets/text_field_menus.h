#pragma once

#include <QObject>

namespace lintor {

// The right-click menu of every text field in the program (line edits, text and plain-text
// edits) in the look of the program's own menus: Qt's standard entries (undo, redo, cut, copy,
// paste, delete, select all, in the language of the installed Qt translation) shown in a
// KezuContextMenu. Installed as an event filter on the application. A field that has no menu of
// its own (a context menu policy other than the default) is left alone.
//
// GUI thread only.
class TextFieldMenus : public QObject {
    Q_OBJECT

public:
    explicit TextFieldMenus(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace lintor
