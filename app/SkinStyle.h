// The one look of the tool's windows: a dark style sheet in place of a skin, over a style that
// draws the check and radio marks the sheet cannot draw.
#pragma once

#include <QString>

class QWidget;

QString SkinStyleSheet();

// Gives Window, and every control and dialog it owns now or later, the dark look.
void ApplySkin(QWidget* Window);

// Sets a state that the style sheet keys on (a property of Control: [Name="true"]) and redraws
// Control in it.
void SetSkinState(QWidget* Control, const char* Name, bool Value);
