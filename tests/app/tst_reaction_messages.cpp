// The controller's reactions against the real local server, in-process on free ports: the
// picker's provider without a session, the automatic reaction to a partner's text (only the
// newest plays, no false hit), built-in reactions while paired, and the release notice.
#include "app/application_controller.h"
#include "app/message_pump.h"
#include "app/partner_reactions.h"
#include "app/reaction_picker_provider.h"
#include "app/reaction_sender.h"
#include "app/reaction_updates.h"
#include "app/session.h"
#include "common/client_config.h"
#include "controller_probe.h"
#include "pet/pet_window.h"
#include "pet/reaction_picker_menu.h"
#include "pet_probe.h"
#include "server/server.h"
#include "store/local_store.h"
#include "widgets/kezu_kit_style.h"
#include "windows/chat_page.h"
#include "windows/chat_style_sheet.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

using namespace lintor;

namespace {

struct Client {
    QTemporaryDir dir;
    std::unique_ptr<ApplicationController> controller;

    void start(const QString &api_url) {
        qputenv("LINTOR_DATA_DIR", dir.path().toUtf8());
        qputenv("LINTOR_API_URL", api_url.toUtf8());
        ApplicationController::Options options;
        options.pet_places_dir = places_dir();
        options.reaction_notice_retry_ms = 50;
        controller = std::make_unique<ApplicationController>(qApp, options);
    }
    static QString places_dir() {
        static QTemporaryDir dir;
        return dir.path();
    }
    ReactionUpdates *catalogue() const { return test::ControllerProbe(controller).reaction_updates(); }
    ReactionPickerProvider *provider() const { return test::ControllerProbe(controller).reaction_provider(); }
    ReactionSender *sender() const { return test::ControllerProbe(controller).reaction_sender(); }
    PartnerReactions *partner_reactions() const {
        return test::ControllerProbe(controller).partner_reactions();
    }
    PetWindow *pet() const { return test::ControllerProbe(controller).pet(); }
};

QStringList ids_of(const std::vector<ReactionItem> &items) {
    QStringList ids;
    for (const ReactionItem &item : items)
        ids << item.id;
    return ids;
}

ReactionRequest search_for(const QString &query, int page = 1) {
    return {query.isEmpty() ? ReactionView::frequent : ReactionView::search, query, page};
}

} // namespace

class TestReactionMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("LINTOR_INSTANCE_ID", QByteArray("test-reactions"));
        server::Server::Options options;
        options.data_dir = m_server_dir.path();
        // A server without a reaction library: what the client does on its own is shown here;
        // the library's answers have a test of their own.
        options.reaction_library_dir = m_server_dir.filePath(QStringLiteral("no-library"));
        QString error;
        QVERIFY2(m_server.start(options, &error), qPrintable(error));
    }

    void guest_gets_built_in_reactions_in_pages() {
        Client client;
        client.start(m_server.api_url());
        ReactionPage page = client.provider()->reaction_picker_results(search_for("", 2), "brown");
        QCOMPARE(page.failure, ReactionPageFailure::login_required);
        QCOMPARE(page.pages, 3);
        QCOMPARE(page.page, 2);
        QCOMPARE(page.items.size(), size_t(8));
        page = client.provider()->reaction_picker_results(search_for("", 99), "brown");
        QCOMPARE(page.page, 3);
        page = client.provider()->reaction_picker_results(search_for("抱"), "brown");
        QCOMPARE(ids_of(page.items), (QStringList{"trial-783", "trial-140", "trial-404"}));
        for (const ReactionView view : {ReactionView::favourites, ReactionView::releases}) {
            page = client.provider()->reaction_picker_results({view, {}, 1}, "brown");
            QVERIFY(page.items.empty());
            QCOMPARE(page.failure, ReactionPageFailure::login_required);
        }
        // Nothing of a guest is ever a favourite, and toggling refuses.
        QVERIFY(!client.provider()->reaction_is_favorite("trial-783"));
        QVERIFY(!client.provider()->toggle_reaction_favorite("trial-783"));
    }

    void paired_couple() {
        const auto pair = m_server.seed_demo();
        Client brown, white;
        brown.start(m_server.api_url());
        white.start(m_server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        white.controller->handle_activation(pair[1].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(brown.pet()).account_state(), AccountState::bound, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(white.pet()).account_state(), AccountState::bound, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(brown.pet()->partner_online(), std::optional<bool>(true), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(white.pet()->partner_online(), std::optional<bool>(true), 15000);

        // Automatic reactions: white turns them on; brown says good night. Without the server's
        // reaction search the packaged library answers.
        white.partner_reactions()->set_language_driven_enabled(true);
        QSignalSpy shown(white.partner_reactions(), &PartnerReactions::reaction_shown);
        test::ControllerProbe(brown.controller).messages()->send_message(QStringLiteral("晚安"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 15000);
        QVERIFY(QFileInfo::exists(shown.first().at(1).toString()));

        // A money message is no reason to look tired.
        test::ControllerProbe(brown.controller).messages()->send_message(QStringLiteral("累计到账100元"));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 15000);
        QVERIFY2(!shown.last().at(1).toString().contains("sticker_601") &&
                     !shown.last().at(1).toString().contains("/601."),
                 qPrintable(shown.last().at(1).toString()));

        // Only the newest partner text may win: an older result arriving late is dropped.
        white.partner_reactions()->start_reaction_search("older", "想你", "brown");
        white.partner_reactions()->start_reaction_search("newer", "哈哈", "brown");
        const int before = int(shown.size());
        white.partner_reactions()->apply_reaction_search_result(
            "older", "想你", ReactionMatch{"x", shown.first().at(1).toString(), "P0-exact", 2500});
        QCOMPARE(int(shown.size()), before);
        QTRY_COMPARE_WITH_TIMEOUT(white.partner_reactions()->running_searches(), 0, 15000);

        // Switched off: nothing plays any more.
        white.partner_reactions()->set_language_driven_enabled(false);
        const int settled = int(shown.size());
        test::ControllerProbe(brown.controller).messages()->send_message(QStringLiteral("开心"));
        QTest::qWait(1500);
        QCOMPARE(int(shown.size()), settled);

        // This server has no reaction library.
        // The provider runs on a loader thread, as in the picker: the in-process server answers on
        // this one.
        auto provide = [&](const QString &query) -> ReactionPage {
            std::atomic<bool> done{false};
            ReactionPage answer;
            std::thread loader([&] {
                answer = brown.provider()->reaction_picker_results(search_for(query), "brown");
                done = true;
            });
            if (!QTest::qWaitFor([&] { return done.load(); }, 30000))
                qWarning("the provider did not answer");
            loader.join();
            return answer;
        };
        // A search is the server's to answer (here: nothing found); the default view falls back to
        // the built-in reactions.
        ReactionPage offline = provide("抱");
        QCOMPARE(ids_of(offline.items), QStringList());
        QVERIFY(offline.failure != ReactionPageFailure::login_required);
        offline = provide("");
        QCOMPARE(offline.items.size(), size_t(8));

        // A built-in reaction while paired plays on the own pet and sends nothing.
        ChatPage *page = test::ControllerProbe(brown.controller).chat_page();
        QVERIFY(page);
        const auto rows_before =
            test::ControllerProbe(brown.controller)
                .store()
                ->history(test::ControllerProbe(brown.controller).session()->account()->conversation_key())
                .size();
        brown.sender()->send_manual_reaction("trial-41");
        QCOMPARE(test::PetProbe(brown.pet()).expression().kind(), PetExpression::Kind::reaction);
        QCOMPARE(
            test::ControllerProbe(brown.controller)
                .store()
                ->history(test::ControllerProbe(brown.controller).session()->account()->conversation_key())
                .size(),
            rows_before);

        // Previewed in the open picker, a reaction ends when the picker closes.
        test::PetProbe(brown.pet()).toggle_picker();
        QVERIFY(test::PetProbe(brown.pet()).picker()->isVisible());
        brown.sender()->preview_local_reaction("trial-41");
        QCOMPARE(test::PetProbe(brown.pet()).expression().kind(), PetExpression::Kind::reaction);
        test::PetProbe(brown.pet()).hide_picker();
        QVERIFY(test::PetProbe(brown.pet()).expression().kind() != PetExpression::Kind::reaction);

        // A reaction whose file is not ready says so.
        brown.sender()->preview_local_reaction("no-such-reaction");
        QCOMPARE(test::PetProbe(brown.pet()).bubble_text(), QStringLiteral("表情还没加载好，再选一次试试"));

        // Release notices: shown once per release, unread until the feed is opened; an empty
        // release never counts.
        ReactionUpdates *catalogue = brown.catalogue();
        const QString token = *test::ControllerProbe(brown.controller).session()->token();
        QLabel *dot = test::PetProbe(brown.pet()).picker()->release_dot();
        catalogue->apply_reaction_release(token, Json{{"release_id", "empty"}, {"total", 0}});
        QVERIFY(dot->isHidden());
        test::PetProbe(brown.pet()).clear_notice();
        brown.pet()->show_message(QString());
        catalogue->apply_reaction_release(token, Json{{"release_id", "r1"}, {"total", 3}});
        QVERIFY(!dot->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(test::PetProbe(brown.pet()).release_notice_visible(), 5000);
        test::PetProbe(brown.pet()).dismiss_release_notice();
        catalogue->apply_reaction_release(token, Json{{"release_id", "r1"}, {"total", 3}});
        QTest::qWait(200);
        QVERIFY(!test::PetProbe(brown.pet()).release_notice_visible()); // announced once
        catalogue->mark_reaction_release_seen("r1");
        QVERIFY(dot->isHidden());
        catalogue->apply_reaction_release(token, Json{{"release_id", "r1"}, {"total", 3}});
        QVERIFY(dot->isHidden());
        // A stale token changes nothing.
        catalogue->apply_reaction_release("another-token", Json{{"release_id", "r2"}, {"total", 3}});
        QVERIFY(dot->isHidden());
    }

    // With the server's own library and its CDN (HTTPS on the server's certificate, trusted only
    // through the extra-CA setting): a picker search finds the library's reactions, and each shown
    // tile's file came down verified into the cache.
    void library_through_the_cdn() {
        QTemporaryDir data;
        server::Server server;
        server::Server::Options options;
        options.data_dir = data.path();
        options.cdn_on_server_certificate = true;
        QString error;
        QVERIFY2(server.start(options, &error), qPrintable(error));
        QVERIFY(server.reaction_count() >= 600);
        const QUrl cdn(server.cdn_url());
        qputenv("LINTOR_CA_BUNDLE", server.ca_certificate_path().toUtf8());
        qputenv("LINTOR_ASSET_CDN_HOST", QStringLiteral("%1:%2").arg(cdn.host()).arg(cdn.port()).toUtf8());
        const auto pair = server.seed_demo();
        Client brown;
        brown.start(server.api_url());
        brown.controller->handle_activation(pair[0].activation_link);
        QTRY_COMPARE_WITH_TIMEOUT(test::PetProbe(brown.pet()).account_state(), AccountState::bound, 15000);
        // A page publishes the tiles whose files are ready; on a busy machine the first asking may
        // come back before any download ended, and the next one finds them in the cache.
        ReactionPage answer;
        bool answered = false;
        for (int attempt = 0; attempt < 5 && (!answered || answer.items.empty()); ++attempt) {
            std::atomic<bool> done{false};
            std::thread loader([&] {
                answer =
                    brown.provider()->reaction_picker_results(search_for(QStringLiteral("抱抱")), "brown");
                done = true;
            });
            answered = QTest::qWaitFor([&] { return done.load(); }, 30000);
            loader.join();
        }
        qunsetenv("LINTOR_CA_BUNDLE");
        qunsetenv("LINTOR_ASSET_CDN_HOST");
        QVERIFY(answered);
        QVERIFY(!answer.items.empty());
        for (const ReactionItem &item : answer.items) {
            QVERIFY2(item.id.startsWith(QLatin1String("rx_")), qPrintable(item.id));
            QVERIFY2(QFileInfo(item.file_path).size() > 0, qPrintable(item.id));
        }
    }

    // PNG renders of reaction bubbles for a person to look at; only with LINTOR_RENDER_DIR set.
    void renders() {
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR");
        if (dir.isEmpty())
            QSKIP("LINTOR_RENDER_DIR not set");
        QDir().mkpath(dir);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(14);
        QApplication::setFont(font);
        qApp->setStyleSheet(with_kezu_kit_style(chat_style_sheet()));
        ChatPage page;
        page.resize(560, 640);
        page.add_message("t1", "晚安呀", false, MessageStatus::Delivered, "text");
        page.add_message("m1", R"({"meme_id": "s45"})", true, MessageStatus::Delivered, "meme",
                         asset_path("pets/trial_reactions/45.webp"));
        page.add_message("m2", R"({"meme_id": "s32"})", false, MessageStatus::Delivered, "meme",
                         asset_path("pets/trial_reactions/32.webp"));
        page.add_message("m3", R"({"meme_id": "s404"})", true, MessageStatus::Sending, "meme",
                         asset_path("pets/trial_reactions/404.webp"));
        page.add_message("m4", R"({"meme_id": "gone"})", false, MessageStatus::Delivered, "meme", {});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::qWait(300);
        QVERIFY(page.grab().save(QDir(dir).filePath("chat-reaction-bubbles.png")));
        qApp->setStyleSheet(QString());
    }

private:
    QTemporaryDir m_server_dir;
    server::Server m_server;
};

QTEST_MAIN(TestReactionMessages)
#include "tst_reaction_messages.moc"
