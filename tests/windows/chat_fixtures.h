#pragma once

#include "common/json.h"
#include "widgets/kezu_kit_style.h"
#include "windows/chat_style_sheet.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

// Pictures drawn for the tests and the application-wide look the chat page is seen with.
namespace chat_fixtures {

inline void apply_chat_look() {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(14);
    QApplication::setFont(font);
    qApp->setStyleSheet(lintor::with_kezu_kit_style(lintor::chat_style_sheet()));
}

// A small drawn picture: a warm background with a sun and a hill, so renders show something.
inline QString write_picture(const QDir &dir, const QString &name, QSize size, QColor background,
                             const char *format = nullptr) {
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFFD27A));
    const int edge = std::min(size.width(), size.height());
    painter.drawEllipse(QPointF(size.width() * 0.7, size.height() * 0.3), edge * 0.16, edge * 0.16);
    painter.setBrush(QColor(0x8FBF88));
    painter.drawEllipse(QPointF(size.width() * 0.3, size.height() * 1.05), size.width() * 0.6,
                        size.height() * 0.5);
    painter.end();
    const QString path = dir.filePath(name);
    picture.save(path, format);
    return path;
}

// Content of a link message. (Built rather than written out: moc reads "//" inside a raw
// string literal as the start of a comment.)
inline QString link_content(const QString &url) {
    lintor::Json value = lintor::Json::object();
    value["url"] = url.toStdString();
    return lintor::dump_json_qstring(value);
}

// Reply references in their two stored forms, as JSON text.
inline QString server_reference(const QString &id, qint64 sender, const QString &type,
                                const QString &content) {
    lintor::Json value = lintor::Json::object();
    value["message_id"] = id.toStdString();
    value["sender_id"] = sender;
    value["content_type"] = type.toStdString();
    value["content"] = content.toStdString();
    return lintor::dump_json_qstring(value);
}

inline QString pending_reference(const QString &id, const QString &type, const QString &content, bool own) {
    lintor::Json value = lintor::Json::object();
    value["message_id"] = id.toStdString();
    value["content_type"] = type.toStdString();
    value["content"] = content.toStdString();
    value["own"] = own;
    return lintor::dump_json_qstring(value);
}

} // namespace chat_fixtures
