/*
 * Keeps the notebook's visible wording in one place, for its window, context menu and file
 * messages. The constants are `inline`, so all files that include them share one object per
 * string; plain `const` would give each file its own copy.
 */
#pragma once

#include <QString>

// The notebook's user texts, written once.
namespace lintor::notebook_texts {

// Serves as both the window title and the heading inside it.
inline const QString TITLE = QStringLiteral("Kezu小纸条");
inline const QString EDIT_MODE = QStringLiteral("编辑");
inline const QString PREVIEW_MODE = QStringLiteral("预览");
inline const QString FIND = QStringLiteral("查找");
inline const QString IMPORT = QStringLiteral("导入 Markdown");
inline const QString EXPORT = QStringLiteral("导出 Markdown");
inline const QString FIND_PLACEHOLDER = QStringLiteral("查找小纸条");
inline const QString FIND_PREVIOUS = QStringLiteral("上一处");
inline const QString FIND_NEXT = QStringLiteral("下一处");
inline const QString FIND_CLOSE = QStringLiteral("关闭查找");
inline const QString NOT_FOUND = QStringLiteral("未找到");
inline const QString LOCAL_ONLY = QStringLiteral("仅保存在本机");
inline const QString SAVED = QStringLiteral("已保存");
// Shown from the first edit on, before any draft has left.
inline const QString SAVING = QStringLiteral("保存中…");
// Asks the user not to close; closeEvent refuses to while the last save stands as failed.
inline const QString SAVE_FAILED = QStringLiteral("保存失败，请勿关闭");
inline const QString EDITOR_HINT = QStringLiteral("随手记点什么…");
inline const QString PREVIEW_NAME = QStringLiteral("小纸条 Markdown 预览");

inline const QString MENU_COPY = QStringLiteral("复制");
inline const QString MENU_CUT = QStringLiteral("剪切");
inline const QString MENU_PASTE = QStringLiteral("粘贴");
inline const QString MENU_SELECT_ALL = QStringLiteral("全选");

inline const QString IMPORT_TITLE = QStringLiteral("导入小纸条");
// Qt's filter syntax: `;;` separates the choices and spaces separate the patterns in brackets, so
// rewording must keep both.
inline const QString IMPORT_FILTERS = QStringLiteral("Markdown (*.md *.markdown);;文本 (*.txt)");
inline const QString IMPORT_FAILED = QStringLiteral("暂时无法导入");
// The limit is written into the text, here and in TOO_MANY_LINES, so changing a limit means
// changing its message.
inline const QString TOO_LARGE = QStringLiteral("文件不能超过 1 MB");
inline const QString NOT_UTF8 = QStringLiteral("请使用 UTF-8 编码的 Markdown 文件");
inline const QString TOO_MANY_LINES = QStringLiteral("请选择不超过 5000 行的文本文件");
inline const QString NOT_TEXT = QStringLiteral("文件里有空字符，请选择纯文本的 Markdown 文件");
inline const QString NOT_A_FILE = QStringLiteral("请选择一个文本文件");
inline const QString UNREADABLE = QStringLiteral("无法读取这个文件：");
inline const QString REPLACE_TITLE = QStringLiteral("替换小纸条");
// Promises undo, which holds because apply_import replaces the text in one edit block.
inline const QString REPLACE_QUESTION = QStringLiteral("导入会替换当前草稿，可通过撤销恢复。继续吗？");

inline const QString EXPORT_TITLE = QStringLiteral("导出小纸条");
inline const QString EXPORT_NAME = QStringLiteral("Kezu小纸条.md");
inline const QString EXPORT_FILTER = QStringLiteral("Markdown (*.md)");
inline const QString EXPORT_FAILED = QStringLiteral("暂时无法导出");

} // namespace lintor::notebook_texts
