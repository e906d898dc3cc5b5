#pragma once

#include <QComboBox>
#include <QIcon>

namespace lintor {

// Combo box of the Kezu kit: the line edit's look with a chevron drawn from our icon set (a
// style-sheet arrow image would need the recoloured SVG on disk).
class KezuComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit KezuComboBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_chevron;
};

} // namespace lintor
