#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintor {

struct StatusOption {
    QString code;
    QString label;
};

// The built-in statuses in menu order.
const QList<StatusOption> &STATUS_OPTIONS();
// Label of a built-in status code; empty for anything else.
QString status_label(const QString &code);

// A valid status code (built-in, or "custom_" plus 16 lower-case hex digits), or absent.
std::optional<QString> normalize_status(const QString &value);
bool is_custom_status(const QString &code);

struct Interaction {
    QString key;
    QString menu_label;
    QString timeline_verb;
    QString pair_animation; // asset path; empty for poke
};

// The four pet interactions in menu order.
const QList<Interaction> &INTERACTIONS();
const Interaction *find_interaction(const QString &key);

// Asset paths of the interactions that show both characters.
QStringList PAIR_ANIMATIONS();

// Timeline line of an "action" message's content.
QString interaction_text(const QString &content, bool own);

} // namespace lintor
