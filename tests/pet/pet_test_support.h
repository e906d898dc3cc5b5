#pragma once

#include "pet_probe.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace lintor::test {

// A folder of tiny single-frame animations, one per name, so the pet has real files to play.
class AnimationFolder {
public:
    AnimationFolder() { Q_ASSERT(m_dir.isValid()); }

    QString add(const QString &name, const QColor &colour = QColor(0xE0, 0x90, 0x60)) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int y = 8; y < 36; ++y)
            for (int x = 6; x < 34; ++x)
                image.setPixelColor(x, y, colour);
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        image.save(path);
        return path;
    }
    QString path(const QString &name) const { return m_dir.filePath(name + QStringLiteral(".png")); }

private:
    QTemporaryDir m_dir;
};

// Matchers that answer from a folder and log every question as "state:skin" or "gif:id:skin".
struct FakeMatchers {
    AnimationFolder folder;
    QStringList log;
    QStringList known_states;  // states the state matcher knows
    QStringList known_gifs;    // state-animation ids the gif matcher knows
    QStringList throwing_gifs; // ids for which the gif matcher throws

    StateMatcher state_matcher() {
        return [this](const QString &state, const QString &skin) -> std::optional<StateAnimation> {
            log << state + QLatin1Char(':') + skin;
            if (!known_states.contains(state))
                throw std::runtime_error("no state animation");
            return StateAnimation{folder.path(state + QLatin1Char('_') + skin), 0};
        };
    }
    StateAnimationIdMatcher gif_matcher() {
        return [this](const QString &id, const QString &skin) -> std::optional<StateAnimation> {
            log << QStringLiteral("gif:") + id + QLatin1Char(':') + skin;
            if (throwing_gifs.contains(id))
                throw std::runtime_error("not cached");
            if (!known_gifs.contains(id))
                return std::nullopt;
            return StateAnimation{folder.path(QStringLiteral("gif_") + id + QLatin1Char('_') + skin), 0};
        };
    }
    // Registers a state for both skins and creates its files.
    void add_state(const QString &state) {
        known_states << state;
        folder.add(state + QStringLiteral("_brown"), QColor(0xA0, 0x70, 0x50));
        folder.add(state + QStringLiteral("_white"), QColor(0xF4, 0xF0, 0xEC));
    }
    void add_gif(const QString &id) {
        known_gifs << id;
        folder.add(QStringLiteral("gif_") + id + QStringLiteral("_brown"));
        folder.add(QStringLiteral("gif_") + id + QStringLiteral("_white"));
    }
    QString file(const QString &state, Skin skin) const {
        return folder.path(state + QLatin1Char('_') + skin_text(skin));
    }
    QString gif_file(const QString &id, Skin skin) const {
        return folder.path(QStringLiteral("gif_") + id + QLatin1Char('_') + skin_text(skin));
    }

    std::unique_ptr<PetWindow> make_pet() {
        return std::make_unique<PetWindow>(Skin::white, Skin::brown, state_matcher(), gif_matcher());
    }
};

// Screens for placement: one 1920 x 1080 screen whose task bar leaves 1920 x 1040.
inline QList<ScreenArea> single_screen() {
    return {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
}

} // namespace lintor::test
