#pragma once

// The HTML view of the about page on the fifth page of the window.

#include "window_ops.h"

#include <QTextBrowser>
#include <QUrl>

namespace boxliftpad {

// A text browser behind the about view's operations. Navigation completes
// when the window next processes its events, the way a browser loads a page
// in the background: until then the view is not loaded.
class AboutView : public QTextBrowser, public AboutViewOps {
    Q_OBJECT
public:
    explicit AboutView(QWidget *parent = nullptr);

    void navigate(const QString &address) override;
    bool isLoaded() const override { return loaded_; }
    bool hasDocument() const override;
    bool hasHtmlBody() const override;
    void setBodyBorderStyle(const QString &style) override;
    void activateInPlace() override;
    void release() override;

    QString bodyBorderStyle() const { return borderStyle_; }
    int navigations() const { return navigations_; }
    int activations() const { return activations_; }

signals:
    // Every finished navigation.
    void navigateComplete();

private:
    void finishNavigation();

    QUrl pending_;
    bool loading_ = false;
    bool loaded_ = false;
    int navigations_ = 0;
    int activations_ = 0;
    QString borderStyle_;
};

} // namespace boxliftpad
