// Every test gets a fresh in-memory IndexedDB factory (see resetIndexedDb in tests that need isolation).
import "fake-indexeddb/auto";
