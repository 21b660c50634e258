#include "storestartup.h"

#include "guibase/prompt.h"
#include "support/appidentity.h"
#include "tfrmloginshow.h"

void ReportStoreOpenFailure(const QString &error, const QString &programFolder)
{
    const QString caption = QStringLiteral("提示");
    if (error.contains(QLatin1String("OLE DB")) || error.contains(QLatin1String("provider"))) {
        const QString question =
            QStringLiteral("无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?\r\n") + error;
        if (Prompt::askYesNo(nullptr, caption, question, Prompt::Icon::Warning)) {
            TfrmLoginShow::RegisterDll(programFolder + QStringLiteral("sqlceoledb30.dll"));
            Prompt::inform(nullptr, caption,
                           QStringLiteral("成功安装 SQL CE 驱动,请重新运行") +
                               QString::fromUtf16(ApplicationTitle) + QStringLiteral("."));
        }
        return;
    }
    Prompt::error(nullptr, QStringLiteral("错误"), error);
}
