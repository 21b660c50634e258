#pragma once

#include "store/grouprules.h"

#include <QString>

// The group's rules applied to the values of a package line.

// The price text after the rules: times the factor (rounded to the fen, half up), plus the
// added amount, then rounded up as the rules say, written with two decimals ("12.50"). A price
// that the factor takes below one fen is one fen before it is rounded; one that the amount
// taken off takes below one fen stays as it is. A text that is no plain
// price ("12", "12.5", "12.50"), a price of 0 and a price whose result cannot be computed (it
// would not fit) stay as they are, and so does every text when the rules change no price.
[[nodiscard]] QString ApplyPriceRule(const QString &price, const GroupRules &rules);

// The title after the replacements, in order (each replaces every occurrence of its word in
// the text the one before it left), then cut to the rules' maximum of GB18030 bytes: whole
// characters only, so a character of four bytes is kept or dropped entirely. What would shift
// the package's columns is left out of both words of a replacement (rules stored by hand or by
// an older build may hold it), and a replacement that would make a "{[,]}" is not made.
[[nodiscard]] QString ApplyTitleRules(const QString &title, const GroupRules &rules);

// The longest start of `text` whose GB18030 bytes are at most `maxBytes`, ending at a
// character boundary (a surrogate pair is one character). The whole text for 0.
[[nodiscard]] QString CutToGb18030Bytes(const QString &text, int maxBytes);
