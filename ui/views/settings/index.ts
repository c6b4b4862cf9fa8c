export { SettingsView } from "./SettingsView";
export type { SettingsInputs, SettingsOperations, SettingsPanelProps, SettingsViewProps } from "./types";
