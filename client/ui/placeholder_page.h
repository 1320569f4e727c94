#pragma once
// A page that shows only its title, standing in for a page whose real widget is not there yet.
#include <QWidget>

namespace quillane {

class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

}  // namespace quillane
