export { SettingsView, settingsOperations } from "./SettingsView";
export { SettingsPanel } from "./SettingsPanel";
export type { SettingsInputs, SettingsOperations, SettingsPanelProps, SettingsViewProps } from "./types";
