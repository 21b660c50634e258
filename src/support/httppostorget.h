#pragma once

#include <QString>

class HttpClient;

// Posts the fields of the URL-encoded `data` to `url` as a form, with a read time-out of
// 3500 ms. When that fails for any reason (a bad escape in the data, the connection, the
// time-out, an HTTP error status) it GETs url + "?" + data, following redirects. Returns the
// answer body, or "网络错误2:" + the error + CR LF + url when the GET fails too. A post the
// client's cancel() gave up is not followed by the GET. Without a client it uses one of its
// own with the default agent.
QString HttpPostOrGet(const QString &url, const QString &data, HttpClient *client = nullptr);
