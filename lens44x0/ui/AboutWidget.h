#pragma once

#include <QWidget>

// The page shown before any file is opened.
class AboutWidget : public QWidget {
    Q_OBJECT
public:
    explicit AboutWidget(QWidget* parent = nullptr);
};
