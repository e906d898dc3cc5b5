// The couple's reactions end to end, through the real in-process server with the library the build
// drew and its CDN (HTTPS on the server's certificate, trusted by the clients only through the
// extra-CA setting): a reaction found in the pet's picker and clicked reaches the partner's pet and
// both chat pages, favourites outlive a restart on the same data folder, and an automatic reaction
// to the partner's text is the server's answer, a verified library file from the cache; the state
// animations both sides chose from the library are fetched, one that failed at the next prefetch.
#include "app/application_controller.h"
#include "app/main_window.h"
#include "app/message_pump.h"
#include "app/partner_reactions.h"
#include "app/reaction_chat_history.h"
#include "app/reaction_picker_provider.h"
#include "app/session.h"
#include "common/account_state.h"
#include "common/client_config.h"
#include "common/json.h"
#include "controller_probe.h"
#include "fake_keyring.h"
#include "net/api_client.h"
#include "pet/pet_expression.h"
#include "pet/pet_window.h"
#include "pet/reaction_picker_menu.h"
#include "pet/reaction_search_input.h"
#include "pet_probe.h"
#include "reactions/reaction_cache.h"
#include "server/reaction_library.h"
#include "server/server.h"
#include "widgets/animation_movie.h"
#include "widgets/kezu_kit_style.h"
#include "windows/avatar_picker_dialog.h"
#include "windows/chat_avatar.h"
#include "windows/chat_avatars.h"
#include "windows/chat_page.h"
#include "windows/chat_reaction_label.h"
#include "windows/chat_style_sheet.h"
#include "windows/chat_timeline.h"
#include "windows/message_row.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <optional>

using namespace lintor;
using lintor::test::FakeKeyring;

namespace {

constexpr int WAIT_MS = 30000;

// One copy of the program with its own data folder and a keyring that outlives the controller, so
// a new controller on the same folder finds the session and the cache key the last one kept.
struct Client {
    QTemporaryDir dir;
    QTemporaryDir places;
    std::shared_ptr<FakeKeyring::State> keyring = FakeKeyring::state();
    std::unique_ptr<ApplicationController> controller;

    void start(const QString &api_url) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", api_url.toUtf8());
        ApplicationController::Options options;
        options.pet_places_dir = places.path();
        options.keyring = [state = keyring] {
            return std::make_unique<FakeKeyring>(state);
        };
        controller = std::make_unique<ApplicationController>(qApp, options);
    }
    ReactionPickerProvider *provider() const { return test::ControllerProbe(controller).reaction_provider(); }
    PartnerReactions *partner_reactions() const {
        return test::ControllerProbe(controller).partner_reactions();
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
    ReactionPickerMenu *picker() const { return test::PetProbe(pet()).picker(); }
    ChatPage *chat_page() const { return test::ControllerProbe(controller).chat_page(); }
};

std::optional<QString> reaction_id_in(const QString &content) {
    const std::optional<Json> parsed = parse_json(content);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const QString id = json_text(json_member(*parsed, "meme_id"));
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// The newest reaction row of the page, sent (own) or received.
std::optional<ChatRowRecord> newest_reaction_row(const ChatPage *page, bool own) {
    if (!page)
        return std::nullopt;
    const QList<ChatRowRecord> records = page->message_records();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->own == own && it->content_type == QLatin1String("meme"))
            return *it;
    }
    return std::nullopt;
}

// Whether the page shows the reaction file `path` decoded (not the placeholder of a file that
// cannot be read).
bool page_plays(const ChatPage *page, const QString &path) {
    if (!page || path.isEmpty())
        return false;
    const QList<ChatReactionLabel *> labels = page->findChildren<ChatReactionLabel *>();
    return std::any_of(labels.begin(), labels.end(), [&](const ChatReactionLabel *label) {
        return label->path() == path && label->shows_frame();
    });
}

// The first tile of the picker once it shows a reaction whose file is ready (a placeholder tile
// is disabled), else null. Tiles may be replaced while a page's downloads end.
QToolButton *first_ready_tile(const ReactionPickerMenu *picker) {
    const QList<QToolButton *> tiles = picker->tiles();
    if (tiles.isEmpty())
        return nullptr;
    QToolButton *tile = tiles.first();
    return tile->isEnabled() && !tile->property("reactionId").toString().isEmpty() ? tile : nullptr;
}

// Types as an input method does: Chinese text arrives committed, not as key presses.
void type_committed(QWidget *field, const QString &text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(field, &event);
}

QString sha256_hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The library entry whose bytes the given played file holds (the cache decrypts it), else null.
const server::ReactionEntry *library_entry_of(const server::ReactionLibrary &library, const QString &path) {
    QByteArray plain;
    try {
        plain = read_asset(path);
    } catch (const std::exception &) {
        return nullptr;
    }
    const QString digest = sha256_hex(plain);
    for (const server::ReactionEntry &entry : library.reactions()) {
        if (entry.sha256 == digest)
            return &entry;
    }
    return nullptr;
}

} // namespace

class TestReactionsEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_server_dir;
    server::Server::Options m_options;
    server::Server m_server;
    server::ReactionLibrary m_library;
    QList<server::Server::DemoAccount> m_pair;
    Client m_brown;
    Client m_white;

    // With LINTOR_RENDER_DIR set, the moment is kept as a picture to look at.
    static void shot(QWidget *widget, const QString &name) {
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR");
        if (dir.isEmpty() || !widget)
            return;
        QDir().mkpath(dir);
        QVERIFY(widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
    }
    static bool rendering() { return !qEnvironmentVariableIsEmpty("LINTOR_RENDER_DIR"); }

    void wait_until_paired(Client &client, qint64 account_id) {
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(client.pet()).account_state(), AccountState::bound, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(client.chat_page(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(test::ControllerProbe(client.controller).messages()->realtime(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(account_id) > 0, WAIT_MS);
    }

    // Runs `ask` on brown's picker and waits until the picker showed the answer to `query` with a
    // ready first tile (the view shown before stays until the new answer replaces it).
    QToolButton *answer_in_picker(const ReactionRequest &wanted, const std::function<void()> &ask) {
        ReactionPickerMenu *picker = m_brown.picker();
        bool answered = false;
        const QMetaObject::Connection watch =
            connect(picker, &ReactionPickerMenu::results_loaded, this, [&](const ReactionRequest &request) {
                answered |= request.view == wanted.view && request.query == wanted.query;
            });
        ask();
        auto shown = [&]() -> QToolButton * {
            QToolButton *tile = answered ? first_ready_tile(picker) : nullptr;
            if (!tile)
                return nullptr;
            return picker->shown_item(tile->property("reactionId").toString()) ? tile : nullptr;
        };
        if (!QTest::qWaitFor([&] { return shown() != nullptr; }, WAIT_MS))
            qWarning("the picker showed no ready answer to %s", qPrintable(wanted.query));
        disconnect(watch);
        return shown();
    }

    // Opens brown's picker from the pet and types the query into its search field.
    QToolButton *search_in_picker(const QString &query) {
        ReactionPickerMenu *picker = m_brown.picker();
        if (!picker->isVisible())
            test::PetProbe(m_brown.pet()).toggle_picker();
        if (!picker->isVisible())
            return nullptr;
        return answer_in_picker({ReactionView::search, query, 1}, [&] {
            picker->search_input()->clear();
            type_committed(picker->search_input(), query);
        });
    }

    // Opens brown's avatar picker from the chat page's profile button, as the user does.
    AvatarPickerDialog *open_avatar_picker() {
        m_brown.chat_page()->profile_button()->click();
        auto *dialog = m_brown.chat_page()->findChild<AvatarPickerDialog *>();
        if (dialog &&
            !QTest::qWaitFor([dialog] { return dialog->isVisible() && !dialog->presets_loading(); }, WAIT_MS))
            return nullptr;
        return dialog;
    }

    // Waits until both sides hold `avatar` as brown's and white's chat page shows it for its partner.
    void wait_for_avatar(const std::optional<QString> &avatar) {
        QTRY_COMPARE_WITH_TIMEOUT(test::ControllerProbe(m_brown.controller).session()->account()->own.avatar,
                                  avatar, WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(
            test::ControllerProbe(m_white.controller).session()->account()->partner.avatar, avatar, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(m_brown.chat_page()->profile_button()->isEnabled(), WAIT_MS);
        const QImage expected =
            chat_avatar_icon(avatar ? chat_avatar_picture(*avatar) : QImage(), QStringLiteral("brown"))
                .pixmap(36, 36)
                .toImage();
        auto shown = [](const ChatPage *page, bool own) {
            return (own ? page->avatars()->own_icon() : page->avatars()->partner_icon())
                .pixmap(36, 36)
                .toImage();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!m_white.chat_page()->avatars()->loading() &&
                                     shown(m_white.chat_page(), false) == expected,
                                 WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!m_brown.chat_page()->avatars()->loading() &&
                                     shown(m_brown.chat_page(), true) == expected,
                                 WAIT_MS);
    }

    static bool has_cached(const Client &client, const QString &reaction_id) {
        const QString content = QStringLiteral(R"({"meme_id": "%1"})").arg(reaction_id);
        return test::ControllerProbe(client.controller)
            .reaction_history()
            ->cached_reaction_path(content)
            .has_value();
    }

    // The client's choice of a library reaction for its own `state`, made on the server as the
    // state animation editor makes it; the REST call blocks, and this thread serves the server.
    void choose_state_animation(const Client &client, const QString &state, const QString &reaction_id) {
        const QString token = *test::ControllerProbe(client.controller).session()->token();
        ApiClient api(m_server.api_url());
        bool saved = false;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            try {
                api.set_state_animation(token, state, QStringLiteral("meme:") + reaction_id);
                saved = true;
            } catch (const std::exception &) {
            }
        }));
        thread->start();
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), WAIT_MS);
        QVERIFY(saved);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_server_dir.isValid());
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(14);
        QApplication::setFont(font);
        // Styled as the program styles itself, so the pictures kept show what a user sees.
        qApp->setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
        // As the program's entry does: the movies read the encrypted cache through it.
        set_encrypted_asset_reader(&read_asset);

        m_options.data_dir = m_server_dir.path();
        m_options.cdn_on_server_certificate = true;
        QString error;
        QVERIFY2(m_server.start(m_options, &error), qPrintable(error));
        // A restart comes back where the clients look for it.
        m_options.api_port = m_server.api_port();
        m_options.web_port = m_server.web_port();
        m_options.object_port = m_server.object_port();
        m_options.cdn_port = m_server.cdn_port();
        QVERIFY(m_server.reaction_count() >= 600);
        QVERIFY(!m_server.cdn_url().isEmpty());
        m_library = server::ReactionLibrary::load(QStringLiteral(LINTOR_REACTION_LIBRARY_DIR), &error);
        QVERIFY2(!m_library.reactions().isEmpty(), qPrintable(error));

        // The only trust the clients get in the CDN's certificate, and the only CDN they accept.
        const QUrl cdn(m_server.cdn_url());
        qputenv("LINTOR_CA_BUNDLE", m_server.ca_certificate_path().toUtf8());
        qputenv("LINTOR_ASSET_CDN_HOST", QStringLiteral("%1:%2").arg(cdn.host()).arg(cdn.port()).toUtf8());
        m_pair = m_server.seed_demo();
        m_brown.start(m_server.api_url());
        m_white.start(m_server.api_url());
        m_brown.controller->handle_activation(m_pair[0].activation_link);
        m_white.controller->handle_activation(m_pair[1].activation_link);
        wait_until_paired(m_brown, m_pair[0].id);
        wait_until_paired(m_white, m_pair[1].id);
        QTRY_COMPARE_WITH_TIMEOUT(m_white.pet()->partner_online(), std::optional<bool>(true), WAIT_MS);
    }

    void cleanupTestCase() {
        m_brown.controller.reset();
        m_white.controller.reset();
        qunsetenv("LINTOR_CA_BUNDLE");
        qunsetenv("LINTOR_ASSET_CDN_HOST");
    }

    // Brown searches "抱抱" in the pet's picker and clicks the first tile: white's pet plays that
    // very library file, and both chat pages show the reaction row with its picture.
    void a_reaction_from_the_picker_reaches_the_partner() {
        QSignalSpy shown(m_white.partner_reactions(), &PartnerReactions::reaction_shown);
        QToolButton *tile = search_in_picker(QStringLiteral("抱抱"));
        QVERIFY2(tile, qPrintable(m_brown.picker()->message_label()->text()));
        const QString picked = tile->property("reactionId").toString();
        QVERIFY2(picked.startsWith(QLatin1String("rx_")), qPrintable(picked));
        const server::ReactionEntry *entry = m_library.reaction(picked);
        QVERIFY(entry);
        if (rendering()) {
            QTest::qWait(600); // tiles start playing a moment after they appear
            shot(m_brown.picker(), QStringLiteral("brown-picker-hug-results"));
            tile = first_ready_tile(m_brown.picker());
            QVERIFY(tile);
            QCOMPARE(tile->property("reactionId").toString(), picked);
        }
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_brown.picker()->isVisible(), WAIT_MS);

        // White's pet plays it: the file it plays holds the library entry's bytes.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, WAIT_MS);
        const QString message_id = shown.first().at(0).toString();
        const QString played = shown.first().at(1).toString();
        QCOMPARE(test::PetProbe(m_white.pet()).expression().kind(), PetExpression::Kind::reaction);
        QCOMPARE(test::PetProbe(m_white.pet()).last_reaction_path(), std::optional<QString>(played));
        QTRY_COMPARE_WITH_TIMEOUT(m_white.pet()->shown_animation(), played, WAIT_MS);
        const server::ReactionEntry *played_entry = library_entry_of(m_library, played);
        QVERIFY2(played_entry, qPrintable(played));
        QCOMPARE(played_entry->id, picked);
        shot(m_white.pet(), QStringLiteral("white-pet-plays-received-reaction"));

        // Both pages show the row, with the reaction's picture.
        QTRY_VERIFY_WITH_TIMEOUT(newest_reaction_row(m_white.chat_page(), false) &&
                                     !newest_reaction_row(m_white.chat_page(), false)->image_path.isEmpty(),
                                 WAIT_MS);
        const ChatRowRecord received = *newest_reaction_row(m_white.chat_page(), false);
        QCOMPARE(received.message_id, message_id);
        QCOMPARE(reaction_id_in(received.content), std::optional<QString>(picked));
        QTRY_VERIFY_WITH_TIMEOUT(newest_reaction_row(m_brown.chat_page(), true) &&
                                     newest_reaction_row(m_brown.chat_page(), true)->status ==
                                         MessageStatus::Delivered,
                                 WAIT_MS);
        const ChatRowRecord sent = *newest_reaction_row(m_brown.chat_page(), true);
        QCOMPARE(sent.message_id, message_id);
        QCOMPARE(reaction_id_in(sent.content), std::optional<QString>(picked));
        QVERIFY2(library_entry_of(m_library, sent.image_path) == played_entry, qPrintable(sent.image_path));
        QTRY_VERIFY_WITH_TIMEOUT(page_plays(m_brown.chat_page(), sent.image_path), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(page_plays(m_white.chat_page(), received.image_path), WAIT_MS);

        if (rendering()) {
            test::ControllerProbe(m_brown.controller).window()->show();
            test::ControllerProbe(m_white.controller).window()->show();
            QVERIFY(QTest::qWaitForWindowExposed(test::ControllerProbe(m_brown.controller).window()));
            QVERIFY(QTest::qWaitForWindowExposed(test::ControllerProbe(m_white.controller).window()));
            QTest::qWait(600);
            shot(test::ControllerProbe(m_brown.controller).window(),
                 QStringLiteral("brown-chat-page-sent-reaction"));
            shot(test::ControllerProbe(m_white.controller).window(),
                 QStringLiteral("white-chat-page-received-reaction"));
            test::ControllerProbe(m_brown.controller).window()->hide();
            test::ControllerProbe(m_white.controller).window()->hide();
        }
    }

    // Brown picks an avatar in the chat page's picker three ways: a preset of the own role, a
    // reaction found in the second tab (made into a picture by the server), and back to the
    // default. Each time both accounts hold the server's answer and white's chat page shows it.
    void the_avatar_picker_changes_both_chat_pages() {
        AvatarPickerDialog *dialog = open_avatar_picker();
        QVERIFY(dialog);
        shot(dialog, QStringLiteral("brown-avatar-picker-presets"));
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("systemAvatar_brown_flowers")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), WAIT_MS);
        QFile flowers(asset_path(QStringLiteral("avatars/brown_flowers.png")));
        QVERIFY(flowers.open(QIODevice::ReadOnly));
        const QString preset = QString::fromLatin1(flowers.readAll().toBase64());
        wait_for_avatar(preset);

        QCOMPARE(open_avatar_picker(), dialog);
        dialog->tabs()->setCurrentIndex(1);
        ReactionPickerMenu *picker = dialog->reaction_picker();
        QToolButton *tile = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (tile = first_ready_tile(picker)) != nullptr; }, WAIT_MS));
        const QString picked = tile->property("reactionId").toString();
        const server::ReactionEntry *entry = m_library.reaction(picked);
        QVERIFY2(entry, qPrintable(picked));
        QCOMPARE(entry->skin, QStringLiteral("brown"));
        if (rendering()) {
            QTest::qWait(600);
            shot(dialog, QStringLiteral("brown-avatar-picker-reactions"));
            tile = first_ready_tile(picker);
            QVERIFY(tile);
        }
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(
            test::ControllerProbe(m_brown.controller).session()->account()->own.avatar.value_or(preset) !=
                preset,
            WAIT_MS);
        const std::optional<QString> made =
            test::ControllerProbe(m_brown.controller).session()->account()->own.avatar;
        const auto png =
            QByteArray::fromBase64Encoding(made->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(png);
        QBuffer buffer;
        buffer.setData(*png);
        buffer.open(QIODevice::ReadOnly);
        QCOMPARE(QImageReader(&buffer, "png").size(), QSize(256, 256));
        wait_for_avatar(made);
        if (rendering()) {
            test::ControllerProbe(m_white.controller).window()->show();
            QVERIFY(QTest::qWaitForWindowExposed(test::ControllerProbe(m_white.controller).window()));
            QTest::qWait(300);
            shot(test::ControllerProbe(m_white.controller).window(),
                 QStringLiteral("white-chat-page-partner-reaction-avatar"));
            test::ControllerProbe(m_white.controller).window()->hide();
        }

        QCOMPARE(open_avatar_picker(), dialog);
        QTest::mouseClick(dialog->reset_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), WAIT_MS);
        wait_for_avatar(std::nullopt);
    }

    // A favourite is kept in the data folder: a new controller on it, signed in again from the
    // kept session as the program does at start, lists it in the picker's "收藏" view.
    void favourites_survive_a_restart() {
        QToolButton *tile = search_in_picker(QStringLiteral("想你"));
        QVERIFY2(tile, qPrintable(m_brown.picker()->message_label()->text()));
        const QString favourite = tile->property("reactionId").toString();
        QVERIFY2(favourite.startsWith(QLatin1String("rx_")), qPrintable(favourite));
        QCOMPARE(m_brown.provider()->toggle_reaction_favorite(favourite), std::optional<bool>(true));
        QVERIFY(m_brown.provider()->reaction_is_favorite(favourite));
        test::PetProbe(m_brown.pet()).hide_picker();

        m_brown.controller.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.connection_count(m_pair[0].id), 0, WAIT_MS);
        m_brown.start(m_server.api_url());
        wait_until_paired(m_brown, m_pair[0].id);
        QVERIFY(m_brown.provider()->reaction_is_favorite(favourite));

        test::PetProbe(m_brown.pet()).toggle_picker();
        QVERIFY(m_brown.picker()->isVisible());
        QVERIFY(answer_in_picker({ReactionView::favourites, {}, 1},
                                 [&] { m_brown.picker()->select_view(ReactionView::favourites); }));
        QStringList listed;
        for (const QToolButton *shown : m_brown.picker()->tiles())
            listed << shown->property("reactionId").toString();
        QCOMPARE(listed, QStringList{favourite});
        if (rendering()) {
            QTest::qWait(600); // laid out and playing
            shot(m_brown.picker(), QStringLiteral("brown-picker-favourites-after-restart"));
        }
        test::PetProbe(m_brown.pet()).hide_picker();
    }

    // With automatic reactions on, brown's "晚安" is answered on white's pet by the server's
    // two-step reaction search: a good-night reaction of the library, its verified file from the
    // encrypted cache.
    void automatic_reaction_comes_from_the_server() {
        QTRY_COMPARE_WITH_TIMEOUT(m_white.pet()->partner_online(), std::optional<bool>(true), WAIT_MS);
        m_white.partner_reactions()->set_language_driven_enabled(true);
        test::PetProbe(m_white.pet()).clear_notice(); // brown's return, announced after the restart
        QSignalSpy chosen(m_white.partner_reactions(), &PartnerReactions::automatic_reaction_chosen);
        QSignalSpy shown(m_white.partner_reactions(), &PartnerReactions::reaction_shown);
        test::ControllerProbe(m_brown.controller).messages()->send_message(QStringLiteral("晚安"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, WAIT_MS);
        QCOMPARE(chosen.size(), 1);
        const QString reaction_id = chosen.first().at(1).toString();
        QCOMPARE(chosen.first().at(2).toString(), QStringLiteral("api-reaction"));
        const server::ReactionEntry *entry = m_library.reaction(reaction_id);
        QVERIFY2(entry, qPrintable(reaction_id));
        const QStringList words = entry->tags + entry->synonyms + QStringList{entry->title};
        QVERIFY2(words.join(QLatin1Char(' ')).contains(QStringLiteral("晚安")),
                 qPrintable(reaction_id + QStringLiteral(": ") + words.join(QLatin1Char(' '))));

        const QString played = shown.first().at(1).toString();
        QVERIFY2(played.endsWith(REACTION_CACHE_SUFFIX), qPrintable(played));
        QVERIFY2(QFileInfo(played).canonicalFilePath().startsWith(
                     QFileInfo(m_white.dir.path()).canonicalFilePath()),
                 qPrintable(played));
        QCOMPARE(library_entry_of(m_library, played), entry);
        QCOMPARE(test::PetProbe(m_white.pet()).expression().kind(), PetExpression::Kind::reaction);
        QCOMPARE(test::PetProbe(m_white.pet()).last_reaction_path(), std::optional<QString>(played));
        QTRY_COMPARE_WITH_TIMEOUT(m_white.pet()->shown_animation(), played, WAIT_MS);
        shot(m_white.pet(), QStringLiteral("white-pet-automatic-good-night"));
        m_white.partner_reactions()->set_language_driven_enabled(false);
    }
    // Brown's pet plays the state animations both sides chose from the library: brown's client
    // fetches its own choice and white's. One whose download failed while the server was away is
    // not given up for the session: the next prefetch, once the server is back, fetches it.
    void state_animations_of_both_sides_are_fetched_and_a_failed_one_again() {
        QStringList fresh; // library reactions not in brown's cache yet
        for (const server::ReactionEntry &entry : m_library.reactions()) {
            if (!has_cached(m_brown, entry.id))
                fresh << entry.id;
            if (fresh.size() == 3)
                break;
        }
        QCOMPARE(fresh.size(), 3);
        choose_state_animation(m_brown, QStringLiteral("idle"), fresh[0]);
        choose_state_animation(m_white, QStringLiteral("idle"), fresh[1]);
        QTRY_VERIFY_WITH_TIMEOUT(has_cached(m_brown, fresh[0]), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(has_cached(m_brown, fresh[1]), WAIT_MS);

        // White's choice of a third reaction reached brown just before the server went away.
        PartnerReactions *prefetch = m_brown.partner_reactions();
        QTRY_VERIFY_WITH_TIMEOUT(!prefetch->prefetching(), WAIT_MS);
        m_server.stop();
        test::ControllerProbe(m_brown.controller)
            .session()
            ->account()
            ->partner.state_animations.insert(QStringLiteral("typing"), QStringLiteral("meme:") + fresh[2]);
        prefetch->prefetch_state_animations();
        QVERIFY(prefetch->prefetching());
        QTRY_VERIFY_WITH_TIMEOUT(!prefetch->prefetching(), WAIT_MS);
        QVERIFY(!has_cached(m_brown, fresh[2]));

        QString error;
        QVERIFY2(m_server.start(m_options, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connection_count(m_pair[0].id) > 0, WAIT_MS);
        choose_state_animation(m_white, QStringLiteral("typing"), fresh[2]);
        QTRY_VERIFY_WITH_TIMEOUT(has_cached(m_brown, fresh[2]), WAIT_MS);
    }

    // Reactions in the chat history are drawn again after a restart on the same data folder, and
    // in a new copy of the partner's that loads the history from the server; one that cannot be
    // had stays the placeholder, whose click tries again. (Last: the new copy ends white's
    // session.)
    void history_reactions_after_a_restart_and_in_a_new_copy() {
        const std::optional<ChatRowRecord> sent = newest_reaction_row(m_brown.chat_page(), true);
        QVERIFY(sent);
        const QString message_id = sent->message_id;
        auto shown_with_file = [&](const ChatPage *page) {
            const std::optional<ChatRowRecord> row = page ? page->message_record(message_id) : std::nullopt;
            return row && !row->image_path.isEmpty() && page_plays(page, row->image_path);
        };

        m_brown.controller.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_server.connection_count(m_pair[0].id), 0, WAIT_MS);
        m_brown.start(m_server.api_url());
        wait_until_paired(m_brown, m_pair[0].id);
        QVERIFY(m_brown.chat_page()->has_message(message_id));
        QTRY_VERIFY_WITH_TIMEOUT(shown_with_file(m_brown.chat_page()), WAIT_MS);

        Client copy;
        copy.start(m_server.api_url());
        copy.controller->handle_activation(m_server.activation_link(m_pair[1].id));
        wait_until_paired(copy, m_pair[1].id);
        QTRY_VERIFY_WITH_TIMEOUT(copy.chat_page()->has_message(message_id), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(shown_with_file(copy.chat_page()), WAIT_MS);

        // A reaction no library has: the placeholder stays, and its click tries again and says so.
        ChatPage *page = copy.chat_page();
        const QString missing = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString content = QStringLiteral(R"({"meme_id": "rx_no_such_reaction"})");
        page->add_message(missing, content, false, MessageStatus::Delivered, QStringLiteral("meme"));
        test::ControllerProbe(copy.controller).reaction_history()->fill_reaction_row(missing, content);
        auto placeholder = [&]() -> QToolButton * {
            MessageRow *row = page->timeline()->row_widget(missing);
            return row ? row->reaction_placeholder() : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(placeholder() && placeholder()->isEnabled(), WAIT_MS);
        QCOMPARE(placeholder()->text(), QStringLiteral("[表情]"));
        QVERIFY(page->message_record(missing)->image_path.isEmpty());
        placeholder()->click();
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(copy.pet()).notice(),
                                  QStringLiteral("表情下载失败，素材可能已移除，请稍后重试"), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(placeholder() && placeholder()->isEnabled(), WAIT_MS);
    }
};

QTEST_MAIN(TestReactionsEndToEnd)
#include "tst_reactions_end_to_end.moc"
