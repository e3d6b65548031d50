import type { ReactNode } from 'react';
import './kit.css';

/** A key chip; always left to right. */
export function Kbd({ children }: { children: ReactNode }) {
  return (
    <kbd className="q-kbd" dir="ltr">
      {children}
    </kbd>
  );
}
