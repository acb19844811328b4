/*
 * Maps an Info.json onto a struct of strings and keeps one process-wide copy, filled on first use
 * and unchanged from then on.
 */
#include "platform/BundleInfo.h"

#include "platform/Resources.h"
#include "platform/SafeFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// When the read does not end in Ok, every field stays empty. Text that is no JSON object has the
// same result, because object() then yields an empty object.
BundleInfo BundleInfo::load(const QString& path)
{
    BundleInfo info;
    QByteArray bytes;
    if (SafeFile::read(path, 1024 * 1024, &bytes) != SafeFile::ReadStatus::Ok)
        return info;
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    info.applicationId = o.value("CFBundleIdentifier").toString();
    info.version = o.value("CFBundleShortVersionString").toString();
    info.platform = o.value("MWDRPlatform").toString();
    info.ingestUrl = o.value("MWDRIngestURL").toString();
    info.updateFeed = o.value("SUFeedURL").toString();
    info.updateKey = o.value("SUPublicEDKey").toString();
    info.urlScheme = o.value("URLScheme").toString();
    info.siteBase = o.value("MWDRSiteBase").toString();
    return info;
}

const BundleInfo& BundleInfo::shared()
{
    static const BundleInfo info = [] {
        BundleInfo found;
        for (const QString& dir : Resources::infoDirs()) {
            if (QFile::exists(dir + "/Info.json")) {
                // The first folder that has the file decides: if its content does not parse, later
                // folders are still not tried.
                found = load(dir + "/Info.json");
                break;
            }
        }
        // A program without its Info.json still needs an identity for its files.
        if (found.applicationId.isEmpty())
            found.applicationId = "app.mewdrift";
        return found;
    }();
    return info;
}
