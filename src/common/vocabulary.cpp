/*
 * Keeps two fixed tables, the built-in statuses and the pet interactions, and answers lookups in
 * them by linear search. Each table is a function-local static, built on first use, so the
 * references and pointers handed out stay valid while the program runs. normalize_status() accepts
 * a code that status_label() or is_custom_status() knows; interaction_text() finds its verb
 * through find_interaction() and fits the other person into it.
 */
#include "common/vocabulary.h"

#include "common/json.h"

#include <QRegularExpression>

namespace lintor {

const QList<StatusOption> &STATUS_OPTIONS() {
    static const QList<StatusOption> options = {
        {QStringLiteral("slacking"), QStringLiteral("摸鱼中")},
        {QStringLiteral("working"), QStringLiteral("上班中")},
        {QStringLiteral("bored"), QStringLiteral("无聊中")},
        {QStringLiteral("daydreaming"), QStringLiteral("发呆中")},
        {QStringLiteral("busy"), QStringLiteral("忙碌中")},
        {QStringLiteral("missing"), QStringLiteral("想你啦")},
    };
    return options;
}

QString status_label(const QString &code) {
    for (const auto &option : STATUS_OPTIONS()) {
        if (option.code == code)
            return option.label;
    }
    return {};
}

bool is_custom_status(const QString &code) {
    // \A and \z tie the pattern to the whole string; a $ would also let a trailing newline
    // through. "custom_0123456789abcdef" passes, the same code in upper case does not.
    static const QRegularExpression pattern(QStringLiteral("\\Acustom_[a-f0-9]{16}\\z"));
    return pattern.match(code).hasMatch();
}

std::optional<QString> normalize_status(const QString &value) {
    // Outer blanks are dropped and the trimmed code is returned: " busy " gives "busy". The
    // built-in test relies on no status having an empty label.
    const QString code = value.trimmed();
    if (!status_label(code).isEmpty() || is_custom_status(code))
        return code;
    return std::nullopt;
}

const QList<Interaction> &INTERACTIONS() {
    static const QList<Interaction> interactions = {
        {QStringLiteral("poke"), QStringLiteral("戳一戳 TA"), QStringLiteral("戳了戳"), QString()},
        {QStringLiteral("hug"), QStringLiteral("抱一抱"), QStringLiteral("抱了抱"),
         QStringLiteral("pets/interactions/hug.webp")},
        {QStringLiteral("cuddle"), QStringLiteral("贴贴"), QStringLiteral("和{target}贴了贴"),
         QStringLiteral("pets/interactions/cuddle.webp")},
        {QStringLiteral("hold_hands"), QStringLiteral("牵牵手"), QStringLiteral("牵起了{target}的手"),
         QStringLiteral("pets/interactions/hold_hands.webp")},
    };
    return interactions;
}

const Interaction *find_interaction(const QString &key) {
    for (const auto &interaction : INTERACTIONS()) {
        if (interaction.key == key)
            return &interaction;
    }
    return nullptr;
}

QStringList PAIR_ANIMATIONS() {
    QStringList paths;
    for (const auto &interaction : INTERACTIONS()) {
        if (!interaction.pair_animation.isEmpty())
            paths << interaction.pair_animation;
    }
    return paths;
}

QString interaction_text(const QString &content, bool own) {
    // Stays null for content that is not a JSON object, an action that is not text or an unknown
    // key; all of these get the generic verb.
    const Interaction *interaction = nullptr;
    if (auto parsed = parse_json(content); parsed && parsed->is_object()) {
        const Json &action = json_member(*parsed, "action");
        if (action.is_string())
            interaction = find_interaction(qstr(action.get<std::string>()));
    }
    const QString target = own ? QStringLiteral("TA") : QStringLiteral("你");
    const QString verb = interaction ? interaction->timeline_verb : QStringLiteral("做了个动作");
    // A verb with the placeholder takes the target in its middle, as in "和TA贴了贴"; the others get
    // it at the end, "抱了抱 TA" or "抱了抱你".
    if (verb.contains(QLatin1String("{target}"))) {
        QString text = verb;
        return text.replace(QLatin1String("{target}"), target);
    }
    return own ? verb + QStringLiteral(" TA") : verb + QStringLiteral("你");
}

} // namespace lintor
