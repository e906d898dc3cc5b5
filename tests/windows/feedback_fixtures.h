/*
 * Resolves the child widgets of a feedback dialog once, by object name, and keeps them as typed
 * pointers, so tests can type, click and read without repeating the lookups. It also writes two
 * opposite kinds of PNG: a flat, drawn window that compresses well and random noise that does not.
 * Both writers return the path they were given, ready to be attached.
 */
#pragma once

#include "net/api_client.h"
#include "server/server.h"
#include "windows/feedback_dialog.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

// The feedback dialog's parts as the user meets them, found by their object names, and the
// pictures the tests attach.
namespace feedback_fixtures {

struct DialogParts {
    explicit DialogParts(lintor::FeedbackDialog &dialog)
        : kind(child<QComboBox>(dialog, "feedbackKind")),
          website(child<QLineEdit>(dialog, "feedbackWebsite")),
          website_note(child<QLabel>(dialog, "feedbackWebsiteNote")),
          text(child<QPlainTextEdit>(dialog, "feedbackText")),
          counter(child<QLabel>(dialog, "feedbackCounter")),
          contact(child<QLineEdit>(dialog, "feedbackContact")),
          add_screenshot(child<QPushButton>(dialog, "feedbackAddScreenshot")),
          remove_screenshot(child<QPushButton>(dialog, "feedbackRemoveScreenshot")),
          status(child<QLabel>(dialog, "feedbackStatus")), send(child<QPushButton>(dialog, "feedbackSend")) {}

    // These pointers are borrowed from the dialog, so a DialogParts must not be used after its
    // dialog is gone.
    QComboBox *kind;
    QLineEdit *website;
    QLabel *website_note;
    QPlainTextEdit *text;
    QLabel *counter;
    QLineEdit *contact;
    QPushButton *add_screenshot;
    QPushButton *remove_screenshot;
    QLabel *status;
    QPushButton *send;

private:
    // The widget type and the object name must both match. In a debug build a renamed or retyped
    // widget stops here instead of at a later use of a null pointer.
    template <typename T> static T *child(lintor::FeedbackDialog &dialog, const char *name) {
        T *found = dialog.findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(found);
        return found;
    }
};

// A drawn screenshot-like picture: a window with a title bar and a few lines of "text".
inline QString write_screenshot(const QString &path, QSize size) {
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(QColor(0xF3EEEA));
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // For a 640 x 480 picture the title bar is rows 0 to 59. Below it, y / 6 cuts the rows
            // into bands of six and every third band carries "text": y = 72 gives 12, 12 % 3 is 0,
            // so rows 72 to 77 are drawn for x from 65 to 511.
            if (y < size.height() / 8)
                line[x] = qRgb(0xF0, 0x50, 0x47);
            else if ((y / 6) % 3 == 0 && x > size.width() / 10 && x < size.width() * 8 / 10)
                line[x] = qRgb(0x51, 0x45, 0x43);
        }
    }
    picture.save(path, "png");
    return path;
}

// Noise: no JPEG quality makes a picture of it small.
inline QString write_noise(const QString &path, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run, so the size of the file does not vary
    // between runs.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
    }
    picture.save(path, "png", 0);
    return path;
}

} // namespace feedback_fixtures
