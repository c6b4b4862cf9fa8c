import { vi } from 'vitest';
import type { ShellOperations, ShellState, WorkspaceStatusView } from './types';

/** A ready browser-mode state; tests override what they need. */
export function shellState(overrides: Partial<ShellState & { storageHealth: string }> = {}): ShellState & {
  storageHealth: string;
} {
  return {
    ready: true,
    native: false,
    workspaceStatus: null,
    data: { settings: { theme: 'dark' }, workspace: { name: 'Kivo Daily Workspace' } },
    files: [],
    directories: [],
    lastError: null,
    warnings: [],
    storageHealth: 'ready',
    ...overrides,
  };
}

export function readyStatus(path: string): WorkspaceStatusView {
  return { state: 'ready', path, defaultPath: path, isDefault: true, message: null };
}

/** Operations that record their calls; each answer can be replaced per test. */
export function fakeOperations() {
  return {
    clearError: vi.fn<ShellOperations['clearError']>(),
    refreshWorkspaceFiles: vi.fn<ShellOperations['refreshWorkspaceFiles']>(async () => undefined),
    inspectFile: vi.fn<ShellOperations['inspectFile']>(async () => undefined),
    chooseWorkspace: vi.fn<ShellOperations['chooseWorkspace']>(async () => null),
    inspectWorkspace: vi.fn<ShellOperations['inspectWorkspace']>(),
    activateWorkspace: vi.fn<ShellOperations['activateWorkspace']>(),
    returnToDefaultWorkspace: vi.fn<ShellOperations['returnToDefaultWorkspace']>(),
  };
}

/** In-memory stand-in for localStorage. */
export function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}
