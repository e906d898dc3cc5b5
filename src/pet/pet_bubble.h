#pragma once

#include "pet/pet_bubble_label.h"
#include "pet/pet_texts.h"

#include <QList>
#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace lintor {

// The speech bubble above the pet: the partner's latest message, or a short timed notice that
// wins over it while it lasts (one notice at a time; a newer one replaces an older one and its
// duration). The message stays out while the partner is marked offline; the whole bubble stays
// hidden while one of its covers (the composer, a received picture) shows. Every change of what
// it says refreshes it at once.
//
// GUI thread only.
class PetBubble : public QObject {
    Q_OBJECT

public:
    // Messages longer than this are cut and end in "…".
    static constexpr int MESSAGE_LIMIT = 80;
    // A web address that crosses the cut is kept whole up to this length.
    static constexpr int LINK_LIMIT = 2048;

    explicit PetBubble(QWidget &window);

    PetBubbleLabel *label() const { return m_label; }
    // The bubble stays hidden while `cover` shows.
    void add_cover(const QWidget *cover);
    void set_partner_offline(bool offline);
    // While set, the message shows even while a cover shows (the pet makes room for it above the
    // composer); notices stay behind the covers.
    void set_message_over_covers(bool over);
    // Restyles the bubble for the window's scale.
    void set_scale(double scale);

    // White space collapsed to single spaces and trimmed; an empty message empties the bubble.
    void show_message(const QString &text);
    // A message about a received file: `text`, and under it the file's name as the sender wrote
    // it (hostile: only its last path component, every control character shown escaped, its
    // direction isolated). An empty name adds nothing.
    void show_file_message(const QString &text, const QString &file_name);
    // What a file name shows as in the bubble.
    static QString shown_file_name(const QString &file_name);
    void clear_message();
    const QString &last_message_text() const { return m_last_message_text; }

    void show_temporary_notice(const QString &text, int duration_ms = pet_texts::DEFAULT_NOTICE_MS);
    void show_temporary_notice(const pet_texts::Notice &notice);
    // A notice without a timer: it stays until replaced or cleared.
    void hold_notice(const QString &text);
    void clear_notice();
    // Clears the notice only while it is `text`.
    void withdraw_notice(const QString &text);
    const QString &notice() const { return m_notice; }

    void refresh();
    // Hides the bubble until its next refresh.
    void hide();
    // Logout or an account switch: message and notice go, the bubble empties and hides.
    void reset_session();

private:
    PetBubbleLabel *m_label = nullptr;
    QTimer *m_notice_timer = nullptr;
    QList<const QWidget *> m_covers;
    QString m_last_message_text;
    QString m_last_message_detail;
    QString m_notice;
    bool m_partner_offline = false;
    bool m_message_over_covers = false;
};

} // namespace lintor
