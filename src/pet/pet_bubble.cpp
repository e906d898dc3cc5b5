/*
 * Decides what the pet's speech bubble says and whether it shows. The message, its detail line,
 * the notice, the offline mark and the covers are stored separately, and refresh() picks from them
 * and writes the label. Showing or holding something refreshes at once, while the flag setters,
 * add_cover and the clear and withdraw calls only change the stored state, which reaches the label
 * at the next refresh(). A single-shot timer ends temporary notices and lets the message return.
 */
#include "pet/pet_bubble.h"

#include "common/bidi_text.h"
#include "common/web_links.h"

#include "pet/pet_bubble_label.h"
#include "pet/pet_geometry.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

namespace lintor {

PetBubble::PetBubble(QWidget &window) : QObject(&window) {
    m_notice_timer = new QTimer(this);
    m_notice_timer->setObjectName(QStringLiteral("noticeTimer"));
    m_notice_timer->setSingleShot(true);
    connect(m_notice_timer, &QTimer::timeout, this, [this] {
        m_notice.clear();
        refresh();
    });

    m_label = new PetBubbleLabel(&window);
    m_label->setObjectName(QStringLiteral("petBubble"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->hide();
}

// The pointer is kept and dereferenced on each refresh, so the cover must stay alive as long as
// the bubble is refreshed.
void PetBubble::add_cover(const QWidget *cover) {
    m_covers.append(cover);
}

void PetBubble::set_partner_offline(bool offline) {
    m_partner_offline = offline;
}

void PetBubble::set_message_over_covers(bool over) {
    m_message_over_covers = over;
}

// The lower bounds keep the radius and padding at 6 px and the font at 11 px however small the
// scale gets.
void PetBubble::set_scale(double s) {
    m_label->setStyleSheet(
        QStringLiteral("QLabel#petBubble { background: white; color: #332D2F; border: 1px solid #D8D3D4;"
                       " border-radius: %1px; padding: %2px; font-size: %3px; }")
            .arg(std::max(6, scaled_value(s, 8)))
            .arg(std::max(6, scaled_value(s, 8)))
            .arg(std::max(11, scaled_value(s, 14))));
}

void PetBubble::show_message(const QString &text) {
    static const QRegularExpression white_space(QStringLiteral("\\s+"));
    QString cleaned = QString(text).replace(white_space, QStringLiteral(" ")).trimmed();
    if (cleaned.size() > MESSAGE_LIMIT) {
        // An address cut short would be a link to somewhere else: the cut moves to its end, or,
        // for an address too long to keep, to its start. The label elides what does not fit.
        qsizetype cut = MESSAGE_LIMIT;
        // With the limit at 80, an address from 70 to 100 moves the cut to 100, while one of 3000
        // characters starting at 70 moves it back to 70.
        for (const WebLink &link : find_web_links(cleaned))
            if (link.start < cut && link.end() > cut)
                cut = link.length <= LINK_LIMIT ? link.end() : link.start;
        // When the kept address ends the message, the cut equals its length and no ellipsis is
        // added.
        if (cut < cleaned.size())
            cleaned = cleaned.left(cut) + QStringLiteral("…");
    }
    m_last_message_text = cleaned;
    m_last_message_detail.clear();
    refresh();
}

// Both slash kinds separate components, whichever system the name came from. A last component of
// "a", a line feed and "b.pdf" becomes "a<U+000A>b.pdf" before the final two calls.
QString PetBubble::shown_file_name(const QString &file_name) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QString last = file_name.section(separators, -1);
    QString shown;
    shown.reserve(last.size());
    for (const QChar c : last) {
        // A line break or a NUL would cut the card's one line; the reader sees what was there.
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("<U+%1>").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, QChar('0')));
        else
            shown += c;
    }
    return isolated_text(visible_file_name(shown));
}

void PetBubble::show_file_message(const QString &text, const QString &file_name) {
    show_message(text);
    // Must follow show_message, which clears the detail; the second refresh then brings the file
    // name into the label.
    m_last_message_detail = shown_file_name(file_name);
    refresh();
}

void PetBubble::clear_message() {
    m_last_message_text.clear();
    m_last_message_detail.clear();
}

void PetBubble::show_temporary_notice(const QString &text, int duration_ms) {
    m_notice = text;
    // Starting a running timer restarts it, so an older notice's timeout cannot cut the newer one
    // short.
    m_notice_timer->start(duration_ms);
    refresh();
}

void PetBubble::show_temporary_notice(const pet_texts::Notice &notice) {
    show_temporary_notice(notice.text, notice.duration_ms);
}

void PetBubble::hold_notice(const QString &text) {
    m_notice = text;
    m_notice_timer->stop();
    refresh();
}

void PetBubble::clear_notice() {
    m_notice.clear();
    m_notice_timer->stop();
}

void PetBubble::withdraw_notice(const QString &text) {
    if (m_notice == text)
        clear_notice();
}

void PetBubble::refresh() {
    bool covered = false;
    // isHidden() is about the cover's own state: a cover that is meant to show counts even while
    // the window around it is hidden.
    for (const QWidget *cover : std::as_const(m_covers))
        covered = covered || !cover->isHidden();
    QString text;
    QString detail;
    // This case comes before the notice: with a cover up and the flag set, a message shows even if
    // a notice is pending, since the notice would stay behind the cover anyway.
    if (covered && m_message_over_covers && !m_partner_offline && !m_last_message_text.isEmpty()) {
        text = m_last_message_text;
        detail = m_last_message_detail;
        covered = false;
    } else if (!m_notice.isEmpty()) {
        text = m_notice;
    } else if (!m_partner_offline) {
        text = m_last_message_text;
        detail = m_last_message_detail;
    }
    m_label->setText(isolated_text(text));
    m_label->set_detail(detail);
    const bool shown = !text.isEmpty() && !covered;
    m_label->setVisible(shown);
    if (shown)
        m_label->raise();
}

void PetBubble::hide() {
    m_label->hide();
}

// The covers, the offline mark and the over-covers flag keep their values.
void PetBubble::reset_session() {
    m_last_message_text.clear();
    m_last_message_detail.clear();
    m_notice.clear();
    m_label->clear();
    m_label->hide();
    m_notice_timer->stop();
}

} // namespace lintor
