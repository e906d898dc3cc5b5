/*
 * Exercises the pet window's context menu, its submenus, the interaction palette and the reading
 * of animation frames, all through a real PetWindow. A test sets state through the probe, builds a
 * menu, finds entries by their visible text, triggers them, and then checks the window's signals
 * or the state that changed. Qt Test runs init and cleanup around each test function or data row,
 * so tests share no window. State set after a menu was built is checked on a newly built one. The
 * palette is reached through the composer and measured against its input field.
 */
#include "pet_test_support.h"

#include "pet/interaction_menu.h"
#include "pet/interaction_preview.h"
#include "pet/pet_interaction_surface.h"
#include "pet/quick_message_input.h"
#include "pet/reaction_picker_menu.h"
#include "widgets/kezu_context_menu.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace lintor;
using namespace lintor::test;

namespace {

// Entry texts of a menu, separators as "-".
QStringList entries(const QMenu *menu) {
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Matches the whole text exactly and returns the first hit, so a changed label, ellipsis or
// bracket gives nullptr. Most callers use the result at once and rely on the label being present.
QAction *entry(const QMenu *menu, const QString &text) {
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Gives nullptr both when no entry has the title and when the entry opens no submenu. The account
// test uses this to tell a guest menu from a signed-in one.
QMenu *submenu(const QMenu *menu, const QString &title) {
    QAction *action = entry(menu, title);
    return action ? action->menu() : nullptr;
}

// Texts of the ticked entries in menu order. Comparing the whole list also proves that no second
// entry is ticked.
QStringList checked(const QMenu *menu) {
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isChecked())
            texts << action->text();
    }
    return texts;
}

#ifdef Q_OS_WIN
// On Windows the label includes the shortcut. Because entry() compares whole texts, the lookups
// and the expected lists must both use these constants.
const QString HIDE = QStringLiteral("隐藏桌宠（Alt+H）");
const QString SHOT = QStringLiteral("截图（Alt+S）");
#else
const QString HIDE = QStringLiteral("隐藏桌宠");
const QString SHOT = QStringLiteral("截图");
#endif

const QString FEEDBACK = QStringLiteral("给Kezu捎个话");
// Id of the custom status. The tests expect this id, not the title shown in the menu, in the
// status signal.
const QString CUSTOM = QStringLiteral("custom_00000000000000aa");

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row.
class TestPetMenus : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void context_menu_by_account_data();
    void context_menu_by_account();
    void update_entry_shows_the_dot_while_a_release_waits();
    void status_submenu_checks_the_current_status();
    void settings_submenu_drives_the_pet();
    void interactions_submenu_asks_for_the_interaction();
    void reaction_entries_drive_the_picker_and_the_switch();
    void autostart_entry_shows_the_state_it_was_given();
    void palette_modes_and_poke_animation_data();
    void palette_modes_and_poke_animation();
    void palette_flips_left_near_the_right_edge();
    void choosing_an_interaction_closes_the_composer();
    void content_rect_unites_opaque_frames();
    void content_rect_reads_only_the_named_format_data();
    void content_rect_reads_only_the_named_format();
    void unreadable_animation_shows_a_heart();

private:
    // Exists only between init and cleanup. Qt Test calls the _data slots before init, so they
    // must not use this pointer or probe().
    std::unique_ptr<PetWindow> m_pet;
    test::PetProbe probe() const { return test::PetProbe(*m_pet); }
};

void TestPetMenus::init() {
    m_pet = std::make_unique<PetWindow>();
    // The screen provider is replaced before the move, so positions depend on the fixture's screen
    // and not on the machine running the tests. The fixed coordinates expected further down need
    // this.
    probe().placement().set_screen_provider(single_screen);
    m_pet->move(600, 400);
}

void TestPetMenus::cleanup() {
    m_pet.reset();
}

void TestPetMenus::context_menu_by_account_data() {
    // The account column holds text that the test parses into an account state. The rows differ at
    // the ends of the menu: a guest gets two leading entries and no 账号 at the bottom, while the
    // other two get one leading entry, with its own wording, and 账号 last.
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("guest") << "guest" << QStringList{"登录Kezu", "注册Kezu账号", "发个表情", "互动",
                                                     "-",        "设置状态",     SHOT,       "小纸条",
                                                     "-",        HIDE,           "桌宠设置", "-",
                                                     FEEDBACK,   "检查更新"};
    QTest::newRow("logged in") << "unbound"
                               << QStringList{
                                      "邀请 TA 来Kezu", "发个表情", "互动", "-",        "设置状态", SHOT,
                                      "小纸条",         "-",        HIDE,   "桌宠设置", "-",        FEEDBACK,
                                      "检查更新",       "账号"};
    QTest::newRow("paired") << "bound" << QStringList{"打开Kezu", "发个表情", "互动",     "-",   "设置状态",
                                                      SHOT,       "小纸条",   "-",        HIDE,  "桌宠设置",
                                                      "-",        FEEDBACK,   "检查更新", "账号"};
}

void TestPetMenus::context_menu_by_account() {
    QFETCH(QString, account);
    QFETCH(QStringList, expected);
    probe().profile().set_account_state(account_state_from_text(account).value());
    const std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
    QCOMPARE(menu->objectName(), QStringLiteral("kezuContextMenu"));
    QCOMPARE(entries(menu.get()), expected);

    // The first entry differs in each account state, yet each variant must emit open_chat. It is
    // therefore triggered by position and not by text.
    QSignalSpy open(m_pet.get(), &PetWindow::open_chat);
    menu->actions().first()->trigger();
    QCOMPARE(open.count(), 1);
    QSignalSpy screenshot(m_pet.get(), &PetWindow::screenshot_requested);
    entry(menu.get(), SHOT)->trigger();
    QCOMPARE(screenshot.count(), 1);
    QSignalSpy notebook(m_pet.get(), &PetWindow::notebook_requested);
    entry(menu.get(), QStringLiteral("小纸条"))->trigger();
    QCOMPARE(notebook.count(), 1);
    QSignalSpy feedback(m_pet.get(), &PetWindow::feedback_requested);
    entry(menu.get(), FEEDBACK)->trigger();
    QCOMPARE(feedback.count(), 1);
    QSignalSpy update(m_pet.get(), &PetWindow::check_update_requested);
    entry(menu.get(), QStringLiteral("检查更新"))->trigger();
    QCOMPARE(update.count(), 1);
    // Guests have no account submenu, so this block is skipped for them. The exact entry list
    // compared above already catches a submenu that is missing for the other states.
    if (QMenu *account_menu = submenu(menu.get(), QStringLiteral("账号"))) {
        QCOMPARE(entries(account_menu), (QStringList{"账号中心", "-", "退出账号"}));
        QSignalSpy logout(m_pet.get(), &PetWindow::logout_requested);
        entry(account_menu, QStringLiteral("退出账号"))->trigger();
        QCOMPARE(logout.count(), 1);
    }
}

// The update entry wears a red dot, not its icon, while a newer release waits.
void TestPetMenus::update_entry_shows_the_dot_while_a_release_waits() {
    // Returns two colours by value, because the menu and its icon are gone when the lambda ends.
    // The state is set before the build so that the new menu picks it up.
    const auto centre_and_corner = [this](bool available) {
        m_pet->set_update_available(available);
        const std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
        const QImage icon = entry(menu.get(), QStringLiteral("检查更新"))->icon().pixmap(14, 14).toImage();
        return std::pair{icon.pixelColor(7, 7), icon.pixelColor(0, 0)};
    };
    const auto [dot, corner] = centre_and_corner(true);
    QCOMPARE(dot.rgb(), QColor(0xE5, 0x48, 0x4D).rgb());
    // A transparent corner shows that the red does not fill the whole icon square. It needs its
    // own check because rgb() ignores alpha.
    QCOMPARE(corner.alpha(), 0);
    QVERIFY(centre_and_corner(false).first.rgb() != QColor(0xE5, 0x48, 0x4D).rgb());
}

void TestPetMenus::status_submenu_checks_the_current_status() {
    // The custom status is registered before the menu is built. It then appears after the six
    // built-in ones, under its title.
    probe().profile().set_own_custom_statuses({{CUSTOM, QStringLiteral("写论文")}});
    probe().profile().set_own_status(QStringLiteral("working"));
    std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
    QMenu *status = submenu(menu.get(), QStringLiteral("设置状态"));
    QVERIFY(status);
    QCOMPARE(entries(status), (QStringList{"摸鱼中", "上班中", "无聊中", "发呆中", "忙碌中", "想你啦",
                                           "写论文", "-", "清除状态", "自定义状态表情…"}));
    QCOMPARE(checked(status), QStringList{"上班中"});

    QSignalSpy requested(m_pet.get(), &PetWindow::status_requested);
    QSignalSpy editor(m_pet.get(), &PetWindow::state_animations_requested);
    entry(status, QStringLiteral("写论文"))->trigger();
    entry(status, QStringLiteral("清除状态"))->trigger();
    // value() yields an empty default when a signal is missing, so the comparison fails instead of
    // reading out of range. The first emission must carry the id, and the second an empty string,
    // which stands for clearing the status.
    QCOMPARE(requested.value(0).value(0).toString(), CUSTOM);
    QCOMPARE(requested.value(1).value(0).toString(), QString());
    QCOMPARE(editor.count(), 0);
    entry(status, QStringLiteral("自定义状态表情…"))->trigger();
    QCOMPARE(editor.count(), 1);
    // Still two: opening the editor must not also request a status.
    QCOMPARE(requested.count(), 2);

    probe().profile().set_own_status(CUSTOM);
    // Assigning the new menu destroys the old one, so pointers taken from it, such as status, must
    // not be used from here on. The submenu is looked up again.
    menu = probe().context_menu().build();
    QCOMPARE(checked(submenu(menu.get(), QStringLiteral("设置状态"))), QStringList{"写论文"});
    probe().profile().set_own_status(QString());
    menu = probe().context_menu().build();
    QVERIFY(checked(submenu(menu.get(), QStringLiteral("设置状态"))).isEmpty());
}

void TestPetMenus::interactions_submenu_asks_for_the_interaction() {
    probe().profile().set_account_state(AccountState::bound);
    std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
    QMenu *interactions = submenu(menu.get(), QStringLiteral("互动"));
    QVERIFY(interactions);
    QCOMPARE(entries(interactions), (QStringList{"戳一戳 TA", "抱一抱", "贴贴", "牵牵手"}));
    QCOMPARE(entry(interactions, QStringLiteral("抱一抱"))->toolTip(), QStringLiteral("与 TA 一起播放"));
    QSignalSpy requested(m_pet.get(), &PetWindow::interaction_requested);
    entry(interactions, QStringLiteral("抱一抱"))->trigger();
    QCOMPARE(requested.count(), 1);
    // The signal carries the interaction's id, not its caption.
    QCOMPARE(requested.first().first().toString(), QStringLiteral("hug"));
}

void TestPetMenus::settings_submenu_drives_the_pet() {
    std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
    QMenu *settings = submenu(menu.get(), QStringLiteral("桌宠设置"));
    QVERIFY(settings);
    QCOMPARE(entries(settings),
             (QStringList{"桌宠大小", "-", "锁定位置", "恢复默认位置和大小", "收到消息时自动回表情"}));
    QMenu *sizes = submenu(settings, QStringLiteral("桌宠大小"));
    QCOMPARE(entries(sizes), (QStringList{"小巧", "标准", "大号"}));
    QCOMPARE(entry(sizes, QStringLiteral("大号"))->toolTip(), QStringLiteral("340 × 390"));
    // A fresh window starts with the standard size ticked, so choosing the large one is a real
    // change and emits the preset signal once.
    QCOMPARE(checked(sizes), QStringList{"标准"});

    QSignalSpy preset(m_pet.get(), &PetWindow::size_preset_changed);
    entry(sizes, QStringLiteral("大号"))->trigger();
    QCOMPARE(m_pet->size(), QSize(340, 390));
    QCOMPARE(preset.count(), 1);

    entry(settings, QStringLiteral("锁定位置"))->trigger();
    QVERIFY(probe().placement().position_locked());
    QCOMPARE(probe().interaction_surface()->cursor().shape(), Qt::ArrowCursor);
    menu = probe().context_menu().build();
    // The old settings pointer belonged to the replaced menu and has to be fetched again before it
    // is used.
    settings = submenu(menu.get(), QStringLiteral("桌宠设置"));
    QVERIFY(entry(settings, QStringLiteral("锁定位置"))->isChecked());
    QCOMPARE(checked(submenu(settings, QStringLiteral("桌宠大小"))), QStringList{"大号"});

    // The pet is now large and locked. One trigger must both move it to the default spot on the
    // fixture's screen and release the lock.
    entry(settings, QStringLiteral("恢复默认位置和大小"))->trigger();
    QCOMPARE(m_pet->pos(), QPoint(1636, 716));
    QVERIFY(!probe().placement().position_locked());
}

void TestPetMenus::reaction_entries_drive_the_picker_and_the_switch() {
    probe().profile().set_account_state(AccountState::bound);
    m_pet->show();
    std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
    entry(menu.get(), QStringLiteral("发个表情"))->trigger();
    QVERIFY(probe().reactions().picker()->isVisible());

    QSignalSpy switched(&probe().reactions(), &PetReactions::language_driven_changed);
    QMenu *settings = submenu(menu.get(), QStringLiteral("桌宠设置"));
    QAction *automatic = entry(settings, QStringLiteral("收到消息时自动回表情"));
    QVERIFY(!automatic->isChecked());
    automatic->trigger();
    QCOMPARE(switched.count(), 1);
    QVERIFY(probe().reactions().language_driven_enabled());
    // The switch must show in a new menu too, which proves the tick is read from the reactions'
    // state and not kept in the old action.
    menu = probe().context_menu().build();
    QVERIFY(entry(submenu(menu.get(), QStringLiteral("桌宠设置")), QStringLiteral("收到消息时自动回表情"))
                ->isChecked());
}

void TestPetMenus::autostart_entry_shows_the_state_it_was_given() {
    const auto settings_entries = [this] {
        std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
        return entries(submenu(menu.get(), QStringLiteral("桌宠设置")));
    };
    // Unknown (the entry's first read is not back): no entry rather than a wrong check mark.
    QVERIFY(!settings_entries().contains(QStringLiteral("开机自启动")));

    QSignalSpy toggled(m_pet.get(), &PetWindow::autostart_toggled);
    // The spy lives outside the loop, so its count adds up over both passes. With true, the entry
    // starts ticked and triggering it reports false (count 1); with false, it reports true (count
    // 2).
    for (const bool on : {true, false}) {
        m_pet->set_autostart_state(on);
        std::unique_ptr<KezuContextMenu> menu = probe().context_menu().build();
        QMenu *settings = submenu(menu.get(), QStringLiteral("桌宠设置"));
        QCOMPARE(entries(settings), (QStringList{"桌宠大小", "-", "锁定位置", "恢复默认位置和大小",
                                                 "收到消息时自动回表情", "-", "开机自启动"}));
        QAction *autostart = entry(settings, QStringLiteral("开机自启动"));
        QVERIFY(autostart->isCheckable());
        QCOMPARE(autostart->isChecked(), on);
        autostart->trigger();
        QCOMPARE(toggled.count(), on ? 1 : 2);
        QCOMPARE(toggled.last().first().toBool(), !on);
    }
    // Going back to unknown must remove the entry again, even after a state has been shown.
    m_pet->set_autostart_state(std::nullopt);
    QVERIFY(!settings_entries().contains(QStringLiteral("开机自启动")));
}

void TestPetMenus::palette_modes_and_poke_animation_data() {
    // The account decides the mode label and the tooltip, while the own skin decides which poke
    // file is used. Each row changes both.
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("own_skin");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("poke");
    QTest::newRow("paired brown") << "bound"
                                  << "brown"
                                  << "双人互动"
                                  << "与 TA 一起播放"
                                  << "pets/chuoyichuo/布布捏一二.gif";
    QTest::newRow("solo white") << "unbound"
                                << "white"
                                << "本地预览"
                                << "仅在本地预览"
                                << "pets/chuoyichuo/一二捏布布.gif";
}

void TestPetMenus::palette_modes_and_poke_animation() {
    QFETCH(QString, account);
    QFETCH(QString, own_skin);
    QFETCH(QString, mode);
    QFETCH(QString, tooltip);
    QFETCH(QString, poke);
    probe().profile().set_account_state(account_state_from_text(account).value());
    probe().profile().set_own_skin(skin_from_text(own_skin).value());
    InteractionMenu *palette = probe().composer().interaction_menu();
    palette->start_previews();
    QCOMPARE(palette->mode_label()->text(), mode);
    QCOMPARE(palette->tiles().size(), 4);
    QStringList captions;
    for (QToolButton *tile : palette->tiles()) {
        QCOMPARE(tile->toolTip(), tooltip);
        QCOMPARE(tile->size(), QSize(110, 106));
        captions << tile->accessibleName();
    }
    // Tile order matters: other tests pick a tile by index, and index 1 is the hug.
    QCOMPARE(captions, (QStringList{"戳一戳 TA", "抱一抱", "贴贴", "牵牵手"}));
    QCOMPARE(interaction_animation_path(QStringLiteral("poke"), skin_from_text(own_skin).value()), poke);
    // Unlike the poke, the hug resolves to the same file for both skins.
    QCOMPARE(interaction_animation_path(QStringLiteral("hug"), skin_from_text(own_skin).value()),
             QStringLiteral("pets/interactions/hug.webp"));
    palette->stop_previews();
    QCOMPARE(palette->playing_count(), 0);
}

void TestPetMenus::palette_flips_left_near_the_right_edge() {
    probe().composer().open();
    InteractionMenu *palette = probe().composer().interaction_menu();
    probe().composer().position_interaction_palette();
    const QRect composer(probe().composer().quick_input()->mapToGlobal(QPoint(0, 0)),
                         probe().composer().quick_input()->size());
    // QRect::right() is the last pixel inside, hence the + 1 before the gap of 7. With a composer
    // at x 600 and 280 wide, right() is 879 and the palette starts at 887, leaving 880 to 886
    // free.
    QCOMPARE(palette->x(), composer.right() + 1 + 7);
    QCOMPARE(palette->y() + palette->height() / 2, composer.top() + composer.height() / 2);

    // Near the right edge the palette has to go to the other side. The composer is measured again
    // because it moves with the pet.
    m_pet->move(1920 - 280, 400);
    probe().composer().position_interaction_palette();
    const QRect moved(probe().composer().quick_input()->mapToGlobal(QPoint(0, 0)),
                      probe().composer().quick_input()->size());
    // No + 1 on this side, as left() is already the first pixel inside. With left() at 1600 and a
    // palette 250 wide, x is 1343 and the palette ends at 1592, again 7 pixels short.
    QCOMPARE(palette->x(), moved.left() - 7 - palette->width());
}

void TestPetMenus::choosing_an_interaction_closes_the_composer() {
    probe().composer().open();
    // Unsent text is put in first, so the checks below prove that choosing an interaction discards
    // the draft and ends the typing state as well as hiding the input.
    probe().composer().quick_input()->setText(QStringLiteral("写到一半"));
    QSignalSpy chosen(m_pet.get(), &PetWindow::interaction_requested);
    probe().composer().interaction_menu()->tiles().at(1)->click();
    QCOMPARE(chosen.value(0).value(0).toString(), QStringLiteral("hug"));
    QVERIFY(probe().composer().quick_input()->isHidden());
    QVERIFY(probe().composer().quick_input()->text().isEmpty());
    QVERIFY(!probe().expressions().typing());
}

void TestPetMenus::content_rect_unites_opaque_frames() {
    AnimationFolder folder;
    // The fixture's only frame is opaque on x 6..33, y 8..35.
    const QString path = folder.add(QStringLiteral("tile"));
    // Both corner points are inclusive, so the expected rectangle is 28 by 28 pixels (33 - 6 + 1).
    // A path with no file behind it gives an empty rectangle, not an error.
    QCOMPARE(InteractionMenu::animation_content_rect(path), QRect(QPoint(6, 8), QPoint(33, 35)));
    QVERIFY(InteractionMenu::animation_content_rect(folder.path(QStringLiteral("missing"))).isEmpty());
}

void TestPetMenus::content_rect_reads_only_the_named_format_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QByteArray drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"480\">";
    // Repeats the circle until the text reaches at least 518144 bytes. The drawing is valid and
    // has opaque content, so an empty result cannot come from an empty picture.
    while (drawing.size() < 506 * 1024)
        drawing += "<circle cx=\"240\" cy=\"240\" r=\"230\" fill=\"#f05047\"/>";
    drawing += "</svg>";
    AnimationFolder folder;
    QFile png(folder.add(QStringLiteral("tile")));
    QVERIFY(png.open(QIODevice::ReadOnly));
    QTest::newRow("drawing named webp") << "d.webp" << drawing;
    QTest::newRow("drawing named gif") << "d.gif" << drawing;
    QTest::newRow("drawing without a known name") << "d.anim" << drawing;
    // The bytes are copied into the row, since the folder is local to this function and the rows
    // run later. This one is a readable picture whose suffix alone is wrong.
    QTest::newRow("png named webp") << "p.webp" << png.readAll();
}

// A file holding something else than its name says is read as nothing, at once, however much a
// decoder of its real kind would make of it.
void TestPetMenus::content_rect_reads_only_the_named_format() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing flushes the buffered bytes, so the reader sees the complete file.
    file.close();
    QVERIFY(InteractionMenu::animation_content_rect(file.fileName()).isEmpty());
}

void TestPetMenus::unreadable_animation_shows_a_heart() {
    // Without packaged artwork every tile falls back to the heart and still works.
    InteractionMenu *palette = probe().composer().interaction_menu();
    palette->start_previews();
    for (int i = 0; i < palette->tiles().size(); ++i) {
        InteractionPreview *preview = palette->preview_for(i);
        // A preview with a movie is skipped, so the test holds with or without artwork. Without a
        // movie, the label must show some pixmap and not stay blank.
        if (!preview->movie())
            QVERIFY(!preview->pixmap().isNull());
    }
    palette->stop_previews();
}

// Supplies main() and runs the private slots in the order they are declared. The moc include has
// to follow because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPetMenus)
#include "tst_pet_menus.moc"
