// The ids of the program's resources, commands and settings dialog controls,
// shared by the resource script and the code that loads and handles them.
#pragma once

// Resources of the program's module.
#define IDI_APPICON 101
#define IDR_APPKEYS 113
#define IDR_APPMENU 141
#define IDD_DEVICE_SETTINGS 144

// Commands.
#define ID_CONFIG_DISPLAY 40002
#define ID_SWITCH_WINDOW_MODE 40003
#define ID_EXIT_APP 40006

// Controls of the settings dialog.
#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif
#define IDC_DEVICE_COMBO 1000
#define IDC_ADAPTER_COMBO 1002
#define IDC_ADAPTER_FORMAT_COMBO 1003
#define IDC_RESOLUTION_COMBO 1004
#define IDC_MULTISAMPLE_TYPE_COMBO 1005
#define IDC_REFRESH_RATE_COMBO 1006
#define IDC_BACK_BUFFER_FORMAT_COMBO 1007
#define IDC_DEPTH_STENCIL_FORMAT_COMBO 1008
#define IDC_VERTEX_PROCESSING_COMBO 1009
#define IDC_PRESENT_INTERVAL_COMBO 1010
#define IDC_MULTISAMPLE_QUALITY_COMBO 1011
#define IDC_WINDOWED_RADIO 1016
#define IDC_FULLSCREEN_RADIO 1018
