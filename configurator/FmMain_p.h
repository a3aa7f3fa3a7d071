#pragma once
// The tab bar of the option pages: the tabs stand in a column on the left,
// their texts written across, so every page's name shows however many
// pages the mode has.

#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

class TSideTabBar : public QTabBar {
public:
    explicit TSideTabBar(QWidget* Parent = nullptr) : QTabBar(Parent) {}

protected:
    QSize tabSizeHint(int Index) const override {
        QSize Size = QTabBar::tabSizeHint(Index);
        Size.transpose();
        return QSize(Size.width() + 12, Size.height() + 2);
    }

    void paintEvent(QPaintEvent*) override {
        QStylePainter Painter(this);
        QStyleOptionTab Option;
        for (int I = 0; I < count(); ++I) {
            if (!isTabVisible(I))
                continue;
            initStyleOption(&Option, I);
            Painter.drawControl(QStyle::CE_TabBarTabShape, Option);
            // The style turns the text of a left tab upright; turning the
            // painter back writes it across.
            Painter.save();
            QSize Size = Option.rect.size();
            Size.transpose();
            QRect Text(QPoint(), Size);
            Text.moveCenter(Option.rect.center());
            Option.rect = Text;
            const QPoint Centre = tabRect(I).center();
            Painter.translate(Centre);
            Painter.rotate(90);
            Painter.translate(-Centre);
            Painter.drawControl(QStyle::CE_TabBarTabLabel, Option);
            Painter.restore();
        }
    }
};

// The page control: tabs on the left, in the column of TSideTabBar.
class TSideTabWidget : public QTabWidget {
public:
    explicit TSideTabWidget(QWidget* Parent = nullptr) : QTabWidget(Parent) {
        setTabBar(new TSideTabBar(this));
        setTabPosition(QTabWidget::West);
    }
};
