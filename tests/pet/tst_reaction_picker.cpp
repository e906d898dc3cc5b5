/*
 * Drives a ReactionPickerMenu from the outside and checks the tiles, messages, tab state and panel
 * size that result. A typical case builds a Fixture, sets the JSON its provider will return, shows
 * the picker, then searches, changes tab or turns pages. The provider runs off the test's thread,
 * so results are polled with the QTRY macros while the event loop turns, and a mutex guards the
 * answer both sides touch. Some answers wait on a semaphore, which lets a test decide when a
 * delivery arrives. The last case writes screenshots, of the pet window too, when an output folder
 * is given.
 */
#include "common/client_config.h"
#include "pet/animated_reaction_button.h"
#include "pet/pet_window.h"
#include "pet/reaction_picker_menu.h"
#include "pet/reaction_search_input.h"
#include "pet_test_support.h"

#include <QDir>
#include <QLabel>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>

using namespace lintor;
using lintor::test::AnimationFolder;

// Lets a ReactionView travel in the QVariant behind addColumn and QFETCH, as the rows of
// empty_states need.
Q_DECLARE_METATYPE(lintor::ReactionView)

namespace {

// The tests answer as the controller's provider does, in its JSON, which the picker's page reader
// takes apart; so a hostile answer goes the whole way to the screen.
using JsonProgress = std::function<void(const Json &)>;
using JsonAnswer = std::function<Json(const QString &, int, const JsonProgress &)>;

// What the provider was asked, as the tests name it: the query or the tab.
QString asked_for(const ReactionRequest &request) {
    // The frequent view maps to an empty string, so its first page is logged as "#1", while the
    // favourites tab gives "favourites#1". A search leaves the switch and is named by its own
    // text.
    switch (request.view) {
    case ReactionView::frequent:
        return QString();
    case ReactionView::favourites:
        return QStringLiteral("favourites");
    case ReactionView::releases:
        return QStringLiteral("releases");
    case ReactionView::search:
        break;
    }
    return request.query;
}

// Builds an item with no "loading" key, which is what makes it ready;
// progressive_delivery_keeps_playing_tiles adds that key to get placeholders.
Json item_for(const QString &id, const QString &path) {
    return Json{{"id", ustr(id)}, {"file_path", ustr(path)}, {"skin", "brown"}};
}

// A page of `count` ready items backed by real files.
Json page_of(AnimationFolder &folder, int count, int pages = 1, const QString &prefix = "r") {
    // The id and the name given to the folder are the same string: a count of 2 with prefix "two"
    // yields two0 and two1. Cases that need distinguishable pages pass different prefixes.
    Json items = Json::array();
    for (int i = 0; i < count; ++i)
        items.push_back(item_for(prefix + QString::number(i), folder.add(prefix + QString::number(i))));
    return Json{{"items", items}, {"pages", pages}};
}

// A picker whose provider answers from a table the test fills; shown at once.
struct Fixture {
    // The picker is declared last so that it is destroyed first, while the folder, lock, answer
    // and log that its provider reaches through `this` still exist.
    AnimationFolder folder;
    QMutex lock;
    JsonAnswer answer;
    QStringList asked;
    std::unique_ptr<ReactionPickerMenu> picker;

    Fixture() {
        // Stands in until a case sets its own answer, so that a request made before then does not
        // call an empty std::function.
        answer = [](const QString &, int, const JsonProgress &) {
            return Json::array();
        };
        // The stop token is left unnamed, so a request the picker has moved on from still runs to
        // its end. late_delivery_for_another_page_is_dropped relies on this to get its stale page.
        picker = std::make_unique<ReactionPickerMenu>([this](const ReactionRequest &request,
                                                             const ReactionPickerMenu::Progress &progress,
                                                             std::stop_token) {
            const QString query = asked_for(request);
            // The answer is copied under the lock but called after it is released. Answers may
            // sleep or wait on a semaphore, and holding the lock meanwhile would block set_answer
            // on the test's thread.
            JsonAnswer current;
            {
                QMutexLocker locker(&lock);
                asked << query + QStringLiteral("#") + QString::number(request.page);
                current = answer;
            }
            // Partial pages and the final one pass through the same reader. The inner lambda
            // borrows `progress` by reference, so an answer must call it before returning and must
            // not keep it.
            return ReactionPage::from_json(current(
                query, request.page, [&](const Json &page) { progress(ReactionPage::from_json(page)); }));
        });
    }
    void set_answer(JsonAnswer next) {
        QMutexLocker locker(&lock);
        answer = std::move(next);
    }
    void answer_with(const Json &result) {
        // Captures the JSON by value because the answer runs later, on another thread, and returns
        // it for whatever query or page is asked.
        set_answer([result](const QString &, int, const JsonProgress &) { return result; });
    }
    // A hidden label reads as an empty string, so stale text cannot satisfy a comparison. Qt
    // reports a child visible only when its parents are shown, so show the picker before calling
    // this.
    QString message() const {
        return picker->message_label()->isVisible() ? picker->message_label()->text() : QString();
    }
    // A placeholder tile is a QToolButton of another class and fails the cast, so this counts the
    // tiles that have become ready, where tiles().size() counts both kinds.
    int animated_tiles() const {
        int count = 0;
        for (QToolButton *tile : picker->tiles())
            count += qobject_cast<AnimatedReactionButton *>(tile) ? 1 : 0;
        return count;
    }
};

} // namespace

// For a slot with a matching _data slot, QTest runs the body once per row. Each run makes its own
// Fixture, so no answer, log or picker state carries over between rows.
class TestReactionPicker : public QObject {
    Q_OBJECT
private slots:
    // The rows sort broken answers into three messages: a failed request asks for a retry,
    // unusable data is reported as faulty, and a valid but empty list means nothing was found.
    void answers_of_every_shape_data() {
        QTest::addColumn<Json>("result");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("hint");
        QTest::newRow("a number") << Json(5) << 0 << "网络有点慢，请重试"
                                  << "";
        QTest::newRow("request failed")
            << Json{{"items", Json::array()}, {"request_failed", true}} << 0 << "网络有点慢，请重试"
            << "";
        QTest::newRow("items of the wrong type")
            << Json{{"items", "many"}} << 0 << "收到的表情数据有误，请稍后再试"
            << "";
        // Each entry fails in its own way: a number, a string, a null, an object with no id and an
        // id that is not a string. With no usable entry left, the page counts as bad data rather
        // than as an empty result.
        QTest::newRow("entries without ids")
            << Json{{"items",
                     Json::array({1, "x", nullptr, Json{{"file_path", "a"}}, Json{{"id", Json::object()}}})}}
            << 0 << "收到的表情数据有误，请稍后再试"
            << "";
        // An item without "loading" claims to be ready, so a missing file_path makes it unusable
        // even though its id is fine.
        QTest::newRow("ready without a file")
            << Json{{"items", Json::array({Json{{"id", "a"}}})}} << 0 << "收到的表情数据有误，请稍后再试"
            << "";
        QTest::newRow("nothing found") << Json{{"items", Json::array()}} << 0 << "没有找到合适的表情"
                                       << "";
        // A page count of the wrong type does not spoil an otherwise valid empty list; the footer
        // must still read "1 / 1".
        QTest::newRow("pages of junk")
            << Json{{"items", Json::array()}, {"pages", "lots"}} << 0 << "没有找到合适的表情"
            << "";
    }
    void answers_of_every_shape() {
        QFETCH(Json, result);
        QFETCH(int, tiles);
        QFETCH(QString, message);
        Fixture fixture;
        fixture.answer_with(result);
        fixture.picker->show();
        fixture.picker->search_input()->setText("找");
        // The answer arrives asynchronously, so the message is polled first; once it is there, the
        // tile count and page label are compared just once.
        QTRY_COMPARE(fixture.message(), message);
        QCOMPARE(fixture.picker->tiles().size(), tiles);
        QCOMPARE(fixture.picker->page_label()->text(), QStringLiteral("1 / 1"));
    }

    void ten_thousand_items_show_one_page_and_a_notice() {
        Fixture fixture;
        Json page = page_of(fixture.folder, 3);
        // Of the 10000 additions, the 3334 with i divisible by 3 repeat r0 and the other 6666 are
        // bare numbers. The conditional yields a temporary copy, so push_back can grow the array
        // without disturbing the element being copied.
        for (int i = 0; i < 10000; ++i)
            page["items"].push_back(i % 3 ? Json(i) : page["items"][0]);
        fixture.answer_with(page);
        fixture.picker->show();
        fixture.picker->search_input()->setText("抱抱");
        // Only three distinct ids exist, so reaching eight tiles means repeats are kept, and
        // stopping there shows the page limit. The notice about bad entries must appear beside the
        // usable tiles, not replace them.
        QTRY_COMPARE(fixture.picker->tiles().size(), 8);
        QVERIFY(fixture.picker->hint_label()->isVisible());
        QVERIFY(fixture.picker->hint_label()->text().contains(QStringLiteral("数据有误")));
    }

    // The same empty list gives a different message depending on the view and on login_required,
    // so both are columns.
    void empty_states_data() {
        QTest::addColumn<ReactionView>("view");
        QTest::addColumn<bool>("login_required");
        QTest::addColumn<QString>("message");
        QTest::newRow("default") << ReactionView::frequent << false << "还没有常用表情";
        QTest::newRow("favourites") << ReactionView::favourites << false << "还没有收藏表情";
        QTest::newRow("favourites, guest") << ReactionView::favourites << true << "登录后收藏喜欢的表情";
        QTest::newRow("new, guest") << ReactionView::releases << true << "登录后查看今日上新";
        QTest::newRow("new") << ReactionView::releases << false << "新可爱正在路上…";
        QTest::newRow("default, guest") << ReactionView::frequent << true << "登录后搜索更多表情";
    }
    void empty_states() {
        QFETCH(ReactionView, view);
        QFETCH(bool, login_required);
        QFETCH(QString, message);
        Fixture fixture;
        fixture.picker->enable_favorites([](const QString &) { return false; },
                                         [](const QString &) { return std::optional<bool>(); });
        // Set before show(), because showing the picker is enough to start a request, as
        // guest_mode_bar_and_previews_stay_open depends on.
        fixture.answer_with(Json{{"items", Json::array()}, {"login_required", login_required}});
        fixture.picker->show();
        fixture.picker->select_view(view);
        QTRY_COMPARE(fixture.message(), message);
    }

    void progressive_delivery_keeps_playing_tiles() {
        Fixture fixture;
        const Json ready = page_of(fixture.folder, 8);
        QSemaphore step;
        // First delivers eight loading slots, then waits for a permit before swapping in each
        // ready item and reporting the whole page again. The final return carries neither
        // "partial" nor "loading".
        fixture.set_answer([&](const QString &, int, const JsonProgress &progress) {
            Json page_slots = ready;
            for (Json &item : page_slots["items"])
                item["loading"] = true;
            page_slots["partial"] = true;
            progress(page_slots);
            for (size_t i = 0; i < 8; ++i) {
                step.acquire();
                page_slots["items"][i] = ready["items"][i];
                progress(page_slots);
            }
            return ready;
        });
        fixture.picker->show();
        fixture.picker->search_input()->setText("晚安");
        QTRY_COMPARE(fixture.picker->tiles().size(), 8);
        // The grid is laid out at full size from the start, with "..." in the slots whose files
        // are not ready.
        QCOMPARE(fixture.animated_tiles(), 0);
        QCOMPARE(fixture.picker->tiles().first()->text(), QStringLiteral("..."));
        step.release();
        QTRY_COMPARE(fixture.animated_tiles(), 1);
        // Taken only after the first item is ready, since the placeholder in that slot was a
        // different kind of button. From here the pointer must stay the same, or a playing
        // animation would be replaced each time a neighbour loads.
        QToolButton *first = fixture.picker->tiles().first();
        // Seven more permits, with the one already released, match the eight acquires in the
        // answer.
        for (int i = 1; i < 8; ++i) {
            step.release();
            QTRY_COMPARE(fixture.animated_tiles(), i + 1);
            QCOMPARE(fixture.picker->tiles().first(), first); // not rebuilt
        }
    }

    void late_delivery_for_another_page_is_dropped() {
        Fixture fixture;
        QSemaphore release_page_three;
        // Both pages report three pages in all, so next_page can reach page 3. They differ in
        // length, two items against three, so the tile count reveals which one is on screen.
        const Json page_two = page_of(fixture.folder, 2, 3, "two");
        const Json page_three = page_of(fixture.folder, 3, 3, "three");
        // Page 3 waits for its permit; pages 1 and 2 both get the two-item answer at once.
        fixture.set_answer([&](const QString &, int page, const JsonProgress &) {
            if (page == 3) {
                release_page_three.acquire();
                return page_three;
            }
            return page_two;
        });
        fixture.picker->show();
        fixture.picker->search_input()->setText("x");
        QTRY_COMPARE(fixture.picker->tiles().size(), 2);
        fixture.picker->next_page(); // 2
        QTRY_COMPARE(fixture.picker->current_page(), 2);
        QTRY_COMPARE(fixture.picker->tiles().size(), 2);
        fixture.picker->next_page();     // 3, held back
        fixture.picker->previous_page(); // back to 2
        QTRY_COMPARE(fixture.picker->tiles().size(), 2);
        release_page_three.release();
        // The expected outcome is that nothing changes, so there is no condition to poll for. The
        // wait turns the event loop long enough for the stale page to arrive, and the checks then
        // confirm that two tiles and page 2 remain.
        QTest::qWait(100);
        QCOMPARE(fixture.picker->tiles().size(), 2);
        QCOMPARE(fixture.picker->current_page(), 2);
    }

    void enter_before_results_chooses_the_first_ready_one() {
        Fixture fixture;
        const Json ready = page_of(fixture.folder, 2);
        fixture.answer_with(ready);
        QSignalSpy chosen(fixture.picker.get(), &ReactionPickerMenu::selected);
        fixture.picker->show();
        fixture.picker->search_input()->setText("晚安");
        // Pressed straight after the text is set, before the event loop has had a chance to
        // deliver results. The picker has to remember the key press and choose once r0 is ready.
        QTest::keyClick(fixture.picker->search_input(), Qt::Key_Return);
        QTRY_COMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("r0"));
        QVERIFY(!fixture.picker->isVisible()); // bound: a choice closes it
    }

    void guest_mode_bar_and_previews_stay_open() {
        Fixture fixture;
        fixture.picker->enable_favorites([](const QString &) { return true; },
                                         [](const QString &) { return std::optional<bool>(true); });
        fixture.picker->set_delivery_mode(AccountState::guest);
        QCOMPARE(fixture.picker->mode_label()->text(), QStringLiteral("内置表情 · 本地预览"));
        QCOMPARE(fixture.picker->preferred_size(), QSize(320, 300));
        Json page = page_of(fixture.folder, 1, 1, "trial-");
        fixture.answer_with(page);
        fixture.picker->show();
        QTRY_COMPARE(fixture.animated_tiles(), 1);
        // Built-in reactions never show a heart, even when the lookup says so.
        QVERIFY(fixture.picker->tiles().first()->findChildren<QLabel *>("reactionFavorite").isEmpty());
        // The counterpart of the previous case: in guest mode a choice is a preview, so the picker
        // must stay visible.
        fixture.picker->choose("trial-0");
        QVERIFY(fixture.picker->isVisible());
    }

    // The width is constant and the height follows the account state: 288 when bound, 300 for a
    // guest and 322 when unbound.
    void panel_sizes_data() {
        QTest::addColumn<AccountState>("mode");
        QTest::addColumn<QSize>("size");
        QTest::newRow("paired") << AccountState::bound << QSize(320, 288);
        QTest::newRow("unpaired") << AccountState::unbound << QSize(320, 322);
        QTest::newRow("guest") << AccountState::guest << QSize(320, 300);
    }
    void panel_sizes() {
        QFETCH(AccountState, mode);
        QFETCH(QSize, size);
        Fixture fixture;
        fixture.picker->enable_favorites([](const QString &) { return false; },
                                         [](const QString &) { return std::optional<bool>(); });
        // The picker is not shown here, so preferred_size must reflect the new mode immediately,
        // without waiting for a layout pass.
        fixture.picker->set_delivery_mode(mode);
        QCOMPARE(fixture.picker->preferred_size(), size);
    }

    void clearing_the_search_returns_to_the_tab() {
        Fixture fixture;
        fixture.picker->enable_favorites([](const QString &) { return false; },
                                         [](const QString &) { return std::optional<bool>(); });
        fixture.answer_with(Json{{"items", Json::array()}});
        fixture.picker->show();
        fixture.picker->select_view(ReactionView::favourites);
        fixture.picker->search_input()->setText("抱");
        // Typing unchecks the tab and clearing checks it again, both synchronously, hence the
        // plain QVERIFY; only the provider's log has to be polled.
        QVERIFY(!fixture.picker->tab(ReactionView::favourites)->isChecked());
        fixture.picker->search_input()->clear();
        QVERIFY(fixture.picker->tab(ReactionView::favourites)->isChecked());
        QTRY_VERIFY(fixture.asked.contains("favourites#1"));
    }

    // PNG renders for a person to look at; only with LINTOR_RENDER_DIR set.
    void renders() {
        const QString dir = qEnvironmentVariable("LINTOR_RENDER_DIR");
        if (dir.isEmpty())
            QSKIP("LINTOR_RENDER_DIR not set");
        QDir().mkpath(dir);
        QStringList files;
        for (const char *key : {"41", "266", "78", "135", "82", "96", "140", "404", "45", "32", "267", "290"})
            files << asset_path(QStringLiteral("pets/trial_reactions/") + key + ".webp");
        // The offset shifts id and picture together, so items_of(5, 3) gives r3 to r7 with files 3
        // to 7, and an id keeps its picture from one shot to the next. The modulo wraps back to
        // the first file when the list runs out.
        auto items_of = [&](int count, int offset = 0) {
            Json items = Json::array();
            for (int i = 0; i < count; ++i)
                items.push_back(
                    item_for("r" + QString::number(i + offset), files[(i + offset) % files.size()]));
            return items;
        };
        // The short wait lets pending layout and painting finish before the grab. Cases that need
        // content poll for it before calling this.
        auto shot = [&](Fixture &fixture, const QString &name) {
            QTest::qWait(300);
            fixture.picker->grab().save(QDir(dir).filePath(name + ".png"));
        };
        {
            Fixture fixture;
            fixture.set_answer([](const QString &, int, const JsonProgress &) {
                // Sleeps well past the 300 ms that shot() waits, so the picture is taken while the
                // picker is still loading.
                QThread::msleep(2000);
                return Json::array();
            });
            fixture.picker->enable_favorites([](const QString &) { return false; },
                                             [](const QString &) { return std::optional<bool>(); });
            fixture.picker->show();
            shot(fixture, "picker-loading");
        }
        {
            Fixture fixture;
            fixture.answer_with(Json{{"items", items_of(8)}, {"pages", 5}});
            // Marks r2 alone as a favourite, so one page shows both marked and unmarked tiles.
            fixture.picker->enable_favorites([](const QString &id) { return id == "r2"; },
                                             [](const QString &) { return std::optional<bool>(); });
            fixture.picker->set_release_unread(true);
            fixture.picker->show();
            QTRY_COMPARE(fixture.animated_tiles(), 8);
            shot(fixture, "picker-full-page");
            // The answer is replaced before the text changes so that the new search picks it up.
            // Polling for five tiles then also proves that the earlier eight are gone.
            fixture.answer_with(Json{{"items", items_of(5, 3)}, {"pages", 1}});
            fixture.picker->search_input()->setText("抱抱");
            QTRY_COMPARE(fixture.animated_tiles(), 5);
            shot(fixture, "picker-search-results");
            fixture.answer_with(Json{{"items", Json::array()}});
            fixture.picker->search_input()->setText("火箭");
            QTRY_COMPARE(fixture.message(), QStringLiteral("没有找到合适的表情"));
            shot(fixture, "picker-empty");
            fixture.answer_with(Json{{"items", items_of(3, 6)}, {"pages", 1}});
            // Replaces the earlier lookup so that everything on the favourites tab counts as a
            // favourite.
            fixture.picker->enable_favorites([](const QString &) { return true; },
                                             [](const QString &) { return std::optional<bool>(); });
            fixture.picker->select_view(ReactionView::favourites);
            QTRY_COMPARE(fixture.animated_tiles(), 3);
            shot(fixture, "picker-favourites");
        }
        {
            Fixture fixture;
            fixture.picker->enable_favorites([](const QString &) { return false; },
                                             [](const QString &) { return std::optional<bool>(); });
            fixture.picker->set_delivery_mode(AccountState::guest);
            // login_required comes with a full list here, and the tiles must still appear; the
            // login messages in empty_states belong to empty pages.
            fixture.answer_with(Json{{"items", items_of(8)}, {"pages", 3}, {"login_required", true}});
            fixture.picker->show();
            QTRY_COMPARE(fixture.animated_tiles(), 8);
            shot(fixture, "picker-guest");
        }
        {
            PetWindow pet;
            pet.resize(260, 300);
            pet.show();
            // Stops the case if the notice was not shown, since the image would otherwise be saved
            // without its subject.
            QVERIFY(test::PetProbe(pet).reactions().show_release_notice());
            QTest::qWait(200);
            pet.grab().save(QDir(dir).filePath("pet-release-notice.png"));
        }
    }
};

QTEST_MAIN(TestReactionPicker)
#include "tst_reaction_picker.moc"
