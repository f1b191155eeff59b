#pragma once

#include <functional>

class QObject;
class QString;

// Opens a local file with the desktop's opener ("xdg-open", found on PATH)
// and does not wait for it. onFailure runs on the calling thread, and only
// while context lives, when there is no opener, it cannot be started, or it
// ends with a failure (no application for the file, or one that failed).
void OpenDocument(const QString& path, QObject* context, const std::function<void()>& onFailure);
