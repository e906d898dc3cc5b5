// Renders the pet in its main looks to PNG files for a person to check by eye. Nothing is asserted
// about pixels here beyond that the renders were made; run with LINTOR_PET_RENDER_DIR=<folder>.

#include "pet_test_support.h"

#include "common/client_config.h"
#include "pet/guest_tools.h"
#include "pet/interaction_menu.h"
#include "pet/quick_message_input.h"
#include "widgets/kezu_context_menu.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QToolButton>

using namespace lintor;
using namespace lintor::test;

namespace {

// The packaged state animations, "pets/<skin>/<state>.webp", when the artwork is there.
StateMatcher packaged_states() {
    // The pattern takes the skin first and the state second, the reverse of the lambda's
    // parameters. Nothing is captured, so the matcher can outlive this call.
    return [](const QString &state, const QString &skin) -> std::optional<StateAnimation> {
        const QString path = QStringLiteral("pets/%1/%2.webp").arg(skin, state);
        // The check goes through asset_path(), while the animation gets the relative path. A
        // missing file is an ordinary answer here, so the scenes also run without the artwork.
        if (!QFile::exists(asset_path(path)))
            return std::nullopt;
        return StateAnimation{path, 0};
    };
}

} // namespace

// Each scene builds its own pet, brings it into a look and hands the window to save(). The checks
// cover only windows being exposed, the picture card showing and files being written, so a changed
// look still passes and has to be spotted in the pictures.
class TestPetRender : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void placeholder_sizes();
    void states();
    void menus();

private:
    // A QVERIFY that fails in here returns from save() alone: the scene is marked failed but goes
    // on to its next picture.
    void save(QWidget &widget, const QString &name);
    QDir m_out;
};

void TestPetRender::initTestCase() {
    const QString dir = qEnvironmentVariable("LINTOR_PET_RENDER_DIR");
    // A skip in initTestCase() skips the whole class, so without the variable no window opens and
    // m_out stays unused.
    if (dir.isEmpty())
        QSKIP("set LINTOR_PET_RENDER_DIR to write the renders");
    // Missing parent folders are made too. If this fails, it shows up at the first canvas.save().
    QDir().mkpath(dir);
    m_out = QDir(dir);
}

void TestPetRender::save(QWidget &widget, const QString &name) {
    QTest::qWait(60); // let animations show their first frame
    const QPixmap shot = widget.grab();
    // Ten pixels of margin on each side: at a device pixel ratio of 1, a 260 x 300 window gives a
    // 280 x 320 picture.
    QImage canvas(shot.size() + QSize(20, 20), QImage::Format_ARGB32);
    canvas.fill(QColor(0xDD, 0xE3, 0xEA)); // a plain desktop behind the translucent window
    QPainter painter(&canvas);
    painter.drawPixmap(10, 10, shot);
    painter.end();
    QVERIFY(canvas.save(m_out.filePath(name + QStringLiteral(".png"))));
}

void TestPetRender::placeholder_sizes() {
    for (const char *preset : {"small", "standard", "large"}) {
        // No matcher is passed, so the figure is the painted placeholder. A new pet for each
        // preset keeps one size from leaking into the next.
        PetWindow pet;
        test::PetProbe(pet).placement().set_size_preset(QString::fromLatin1(preset));
        pet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pet));
        save(pet, QStringLiteral("placeholder_") + QString::fromLatin1(preset));
    }
}

void TestPetRender::states() {
    for (const char *preset : {"small", "standard", "large"}) {
        PetWindow pet(Skin::white, Skin::brown, packaged_states());
        test::PetProbe(pet).placement().set_size_preset(QString::fromLatin1(preset));
        pet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pet));
        test::PetProbe(pet).presence().set_partner_online(true);
        test::PetProbe(pet).presence().set_unread(3);
        pet.show_message(QStringLiteral("今天下班早点回来，我做了你最爱吃的番茄炒蛋"));
        save(pet, QStringLiteral("bubble_badges_") + QString::fromLatin1(preset));
    }

    // One pet goes through the remaining looks, so the order matters: each step starts from what
    // the one before it left behind.
    PetWindow pet(Skin::white, Skin::brown, packaged_states());
    pet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pet));
    save(pet, QStringLiteral("idle_standard"));

    test::PetProbe(pet).presence().set_partner_online(false);
    save(pet, QStringLiteral("offline_notice"));
    test::PetProbe(pet).presence().set_connection_lost(true);
    save(pet, QStringLiteral("connection_lost"));
    // The lost connection and the offline partner are both undone first, so that the status notice
    // belongs to a partner who is online.
    test::PetProbe(pet).presence().set_connection_lost(false);
    test::PetProbe(pet).presence().set_partner_online(true);
    test::PetProbe(pet).profile().set_partner_status(QStringLiteral("working"), true);
    save(pet, QStringLiteral("status_notice"));

    test::PetProbe(pet).composer().open();
    test::PetProbe(pet).composer().quick_input()->setText(QStringLiteral("晚上一起看电影吗"));
    save(pet, QStringLiteral("quick_input_paired"));
    pet.mark_new_reactions(true);
    save(pet, QStringLiteral("quick_input_new_reactions"));
    pet.mark_new_reactions(false);
    pet.show_message(QStringLiteral("下班啦，在楼下等你"));
    save(pet, QStringLiteral("quick_input_partner_message"));
    QImage pasted(320, 200, QImage::Format_RGB32);
    pasted.fill(QColor(0x9C, 0xC8, 0xE8));
    // Set directly rather than pasted, which leaves the clipboard alone.
    test::PetProbe(pet).composer().quick_input()->set_pending_picture(QPixmap::fromImage(pasted));
    save(pet, QStringLiteral("quick_input_pasted_picture"));
    test::PetProbe(pet).composer().quick_input()->clear_pending_picture();
    // Closed before the account state changes, so that the next open() chooses for the new state:
    // the message field for unbound, the tools for a guest.
    test::PetProbe(pet).composer().close();

    test::PetProbe(pet).profile().set_account_state(AccountState::unbound);
    test::PetProbe(pet).composer().open();
    save(pet, QStringLiteral("quick_input_unpaired"));
    test::PetProbe(pet).composer().close();

    test::PetProbe(pet).profile().set_account_state(AccountState::guest);
    test::PetProbe(pet).composer().open();
    save(pet, QStringLiteral("guest_tools"));
    test::PetProbe(pet).composer().close();

    test::PetProbe(pet).profile().set_account_state(AccountState::bound);
    test::PetProbe(pet).presence().set_partner_online(true);
    QImage photo(640, 420, QImage::Format_RGB32);
    photo.fill(QColor(0x7F, 0xB7, 0xD8));
    QPainter painter(&photo);
    painter.setBrush(QColor(0xF2, 0xC1, 0x4E));
    painter.drawEllipse(QPoint(480, 120), 60, 60);
    painter.setBrush(QColor(0x5D, 0x9B, 0x5A));
    painter.drawRect(0, 300, 640, 120);
    painter.end();
    AnimationFolder folder;
    const QString photo_path = folder.path(QStringLiteral("photo"));
    // The format is named, so it does not depend on the suffix of photo_path.
    QVERIFY(photo.save(photo_path, "PNG"));
    pet.play_image_receive();
    save(pet, QStringLiteral("picture_receive"));
    pet.show_image(photo_path);
    // The card need not be up when show_image() returns, so this polls for it before the grab.
    QTRY_VERIFY(test::PetProbe(pet).picture_card().shown());
    save(pet, QStringLiteral("image_preview"));
}

void TestPetRender::menus() {
    PetWindow pet(Skin::white, Skin::brown, packaged_states());
    pet.move(400, 300);
    pet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pet));
    test::PetProbe(pet).profile().set_own_status(QStringLiteral("working"));

    // The test owns this menu; the palette further down is only borrowed from the composer.
    std::unique_ptr<KezuContextMenu> menu = test::PetProbe(pet).context_menu().build();
    // With the pet at (400, 300) the menu is asked to open at (520, 420) on the screen.
    menu->popup(pet.mapToGlobal(QPoint(120, 120)));
    QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
    save(*menu, QStringLiteral("context_menu"));
    menu->hide();

    test::PetProbe(pet).composer().open();
    test::PetProbe(pet).composer().quick_input()->interaction_button()->click();
    InteractionMenu *palette = test::PetProbe(pet).composer().interaction_menu();
    QVERIFY(QTest::qWaitForWindowExposed(palette));
    // Together with the wait in save(), the palette gets at least 260 ms before it is grabbed.
    QTest::qWait(200);
    save(*palette, QStringLiteral("interaction_palette"));
    palette->hide();
}

QTEST_MAIN(TestPetRender)
#include "tst_pet_render.moc"
