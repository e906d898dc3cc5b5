#pragma once

#include <memory>

class QPlainTextEdit;
class QTextEdit;

namespace lintor {

class KezuContextMenu;

// The context menu of the notebook's editor and preview: "复制" with a selection; in the editor
// also "剪切" and "粘贴"; then "全选" when there is text. It deletes itself once closed, so the
// caller only pops it up.
KezuContextMenu *paper_context_menu(QPlainTextEdit *editor);
KezuContextMenu *paper_context_menu(QTextEdit *preview);

} // namespace lintor
