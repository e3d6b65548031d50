import { CircleAlert, CircleCheck, Info } from 'lucide-react';
import { newId } from '../helpers';
import { useLocalize, type LocalizedText } from '../i18n';
import { createStore, useStore } from '../store';
import './kit.css';

export type ToastTone = 'success' | 'error' | 'info';

export interface ToastAction {
  label: LocalizedText;
  run(): void;
}

export interface Toast {
  id: string;
  tone: ToastTone;
  title: LocalizedText;
  body?: LocalizedText;
  action?: ToastAction;
}

export interface ToastOptions {
  body?: LocalizedText;
  action?: ToastAction;
  /** Lifetime in milliseconds; 7000 for errors and 4500 otherwise. */
  ms?: number;
}

const MAX_VISIBLE = 4;

export const ToastStore = {
  ...createStore<{ items: Toast[] }>({ items: [] }),
  dismiss(id: string) {
    ToastStore.set((s) => (s.items.some((t) => t.id === id) ? { items: s.items.filter((t) => t.id !== id) } : {}));
  },
};

/** Shows a toast and returns its id. */
export function showToast(tone: ToastTone, title: LocalizedText, options: ToastOptions = {}): string {
  const toast: Toast = { id: newId('t_'), tone, title, body: options.body, action: options.action };
  ToastStore.set((s) => ({ items: [...s.items.slice(-(MAX_VISIBLE - 1)), toast] }));
  const ms = options.ms ?? (tone === 'error' ? 7000 : 4500);
  setTimeout(() => ToastStore.dismiss(toast.id), ms);
  return toast.id;
}

const ICONS = { success: CircleCheck, error: CircleAlert, info: Info } as const;

export function ToastHost() {
  const t = useLocalize();
  const items = useStore(ToastStore, (s) => s.items);
  return (
    <div className="q-toasts" role="status" aria-live="polite">
      {items.map((toast) => {
        const Icon = ICONS[toast.tone];
        return (
          <div key={toast.id} className={`q-toast q-toast-${toast.tone} q-pop-in`} data-toast-id={toast.id}>
            <Icon size={20} className="q-toast-icon" aria-hidden />
            <div className="q-toast-text">
              <div className="q-toast-title">{t(toast.title)}</div>
              {toast.body && <div className="q-toast-body">{t(toast.body)}</div>}
            </div>
            {toast.action && (
              <button
                type="button"
                className="q-toast-action"
                onClick={() => {
                  ToastStore.dismiss(toast.id);
                  toast.action!.run();
                }}
              >
                {t(toast.action.label)}
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
