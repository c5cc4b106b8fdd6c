// The one look of the tool's windows: a dark style sheet in place of a skin.
#pragma once

#include <QString>

QString SkinStyleSheet();
