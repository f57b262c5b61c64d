// The resource folder, found from the running executable.
#include "app/resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace krv::app {

std::string resource_path(const std::string& relative) {
    const QDir program(QCoreApplication::applicationDirPath());
    const QString name = QString::fromStdString(relative);
    // KRV_INSTALLED_RESOURCE_DIR is the install tree's resource folder relative to its bin folder.
    const QString installed = QDir::cleanPath(program.filePath(KRV_INSTALLED_RESOURCE_DIR "/" + name));
    const QString beside = QDir::cleanPath(program.filePath(name));
    // The installed place wins; when neither holds the file, the installed path is the one to name.
    const QString found = !QFileInfo::exists(installed) && QFileInfo::exists(beside) ? beside : installed;
    return found.toStdString();
}

}  // namespace krv::app
