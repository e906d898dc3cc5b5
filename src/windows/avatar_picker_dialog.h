#pragma once

#include "common/skin.h"
#include "windows/avatar_search_provider.h"
#include "windows/chat_page.h"

#include <QDialog>
#include <QHash>
#include <QList>

class QPushButton;
class QTabWidget;
class QToolButton;

namespace lintor {

class PictureLoader;
class ReactionPickerMenu;

// The small dialog in which the user picks the own avatar ("avatarPickerDialog"): the packaged
// pictures of the own role ("系统头像"), any reaction the avatar search finds ("自定义头像"), or
// back to the role's default. It only reports the choice and closes as accepted; sending it to
// the server is the controller's.
//
// The preset pictures are decoded on the thread pool and show as they arrive; the reaction search
// runs on the embedded picker's loader threads through `search`.
//
// Signals: selected(choice) with a preset id or "meme:" followed by a reaction id;
// reset_requested() for the reset button. Either closes the dialog.
class AvatarPickerDialog : public QDialog {
    Q_OBJECT

public:
    AvatarPickerDialog(Skin role, AvatarSearchProvider search, QWidget *parent = nullptr);

    // What the chat page makes its picker with: the role's text ("brown" when it names no skin),
    // and the page's hooks wired to the two signals.
    static AvatarPickerFactory factory();

    QTabWidget *tabs() const { return m_tabs; }
    // The preset buttons of the grid, in its order.
    const QList<QToolButton *> &preset_buttons() const { return m_preset_buttons; }
    ReactionPickerMenu *reaction_picker() const { return m_picker; }
    QPushButton *reset_button() const { return m_reset; }
    // Whether a preset picture is still being decoded.
    bool presets_loading() const;

signals:
    void selected(const QString &choice);
    void reset_requested();

private:
    QWidget *build_presets(Skin role);
    QWidget *build_reactions(AvatarSearchProvider search);
    void choose(const QString &choice);

    QTabWidget *m_tabs = nullptr;
    QList<QToolButton *> m_preset_buttons;
    QList<PictureLoader *> m_preset_loaders;
    ReactionPickerMenu *m_picker = nullptr;
    QPushButton *m_reset = nullptr;
};

} // namespace lintor
